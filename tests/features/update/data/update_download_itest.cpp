// Update downloads from nginx mirrors (direct and through tinyproxy as the
// tunnel), their verification and the installer start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/core/runtime/base64.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"
#include "app/features/update/data/download_verification_exception.h"
#include "app/features/update/data/update_files.h"
#include "app/features/update/data/update_service.h"
#include "app/features/update/data/update_signature.h"
#include "app/platform/linux/detached_process.h"
#include "testing/loop_pump.h"
#include "testing/nginx_fixture.h"
#include "testing/scripted_server.h"
#include "testing/temp_dir.h"
#include "testing/tinyproxy_fixture.h"
#include "testing/tls_fixture.h"
#include "testing/virtual_clock.h"

namespace update_download_itest {

using namespace talpex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// An Ed25519 release key made for the test.
struct ReleaseKey {
  // Freed by EVP_PKEY_free through the pointer's deleter. Each ReleaseKey generates a new pair, so
  // a second instance serves as a key the service does not know.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          EVP_PKEY_free};
  // The raw 32-byte form of an Ed25519 public key, as the signingKeys option takes it. length goes
  // in as the buffer size and comes back as the number of bytes written.
  std::string publicKey() const {
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
  }
  // Signs the statement built from version and digest together, so changing either one afterwards
  // invalidates the signature. The digest goes in exactly as given; release() passes the
  // lower-case hex form.
  std::string sign(const std::string& version, const std::string& digest) const {
    const auto message = update_signature::statement(version, digest);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL accepts it just in the
    // one-shot EVP_DigestSign form, whose signature is 64 bytes long.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return base64::encodeUrlNoPadding(signature);
  }
};

// A body that stops after 100 of its 5000 bytes and holds.
Task<void> stallingScript(testkit::ScriptedServer::Session& session) {
  // Takes the request first, so the partial answer is a reply to it and not bytes sent ahead of
  // it.
  auto read = session.readRequest();
  co_await std::move(read);
  // The header promises 5000 bytes and 100 follow, so the client goes on waiting for the other
  // 4900 while the connection stays open.
  auto head = session.write("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(100, 'x'));
  co_await std::move(head);
  auto hold = session.hold();
  co_await std::move(hold);
}

// One nginx for the program: /files/ holds the installer and a wrong copy,
// /stall/ proxies (unbuffered) to a server whose body stops and holds.
struct Mirrors {
  // The order of the members matters: the certificate authority works in dir, and stall must have
  // its port before the constructor writes it into the nginx configuration.
  testkit::TempDir dir{"talpex-update-mirrors"};
  testkit::TlsFixture ca{dir.path()};
  testkit::ScriptedServer stall{stallingScript};
  std::unique_ptr<testkit::NginxFixture> nginx;
  std::string installer;

  Mirrors() {
    const auto leaf = ca.issue("mirror", {"localhost"}, {"127.0.0.1"});
    // Without buffering nginx passes the first 100 bytes on at once, which gives the client some
    // progress to report. The 1 h read timeout keeps nginx from ending the stall before the client
    // does.
    const std::string extra = "    location /stall/ { proxy_pass http://127.0.0.1:" + std::to_string(stall.port()) +
                              "; proxy_buffering off; proxy_read_timeout 1h; }\n";
    nginx = std::make_unique<testkit::NginxFixture>(
        std::vector<testkit::NginxFixture::Server>{{"127.0.0.1", 0, leaf.certPath, leaf.keyPath, extra}});
    nginx->start();
    installer = "#!/bin/sh\n# test installer\n";
    testkit::writeFile(nginx->files() + "/good.run", installer);
    testkit::writeFile(nginx->files() + "/wrong.run", "#!/bin/sh\n# test installeR\n");  // same length
  }
  // Built at first use and shared by the fixtures of this process, so files that a test adds to
  // the mirror stay there for later ones.
  static Mirrors& get() {
    static Mirrors m;
    return m;
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(nginx->port()) + path;
  }
};

// The members are initialised in the order written, and service comes last because make() reads
// clock, tls, key and folder. It is also destroyed first, before the things its options point at.
struct Fixture {
  Mirrors& mirrors = Mirrors::get();
  testkit::TempDir home{"talpex-update"};
  asio::io_context io;
  testkit::VirtualClock clock{io};
  asio::ssl::context tls = mirrors.ca.clientContext();
  ReleaseKey key;
  std::vector<std::string> console;
  std::vector<std::string> spawned;         // the paths handed to the start
  std::vector<std::string> spawnedContent;  // what the descriptors held
  int exits = 0;
  // Merely a path at this point; nothing creates it here, so a test can tell from its absence that
  // the service wrote nothing.
  fs::path folder = home / "cache" / "talpex" / "update";
  std::unique_ptr<UpdateService> service = make();

  // The hooks are static and outlive the fixture. Tests set lambdas that capture their locals by
  // reference, so a hook left in place would dangle in the next test.
  ~Fixture() {
    UpdateService::isVpnConnected = nullptr;
    UpdateService::beforeExit = nullptr;
  }

  std::unique_ptr<UpdateService> make(std::uint16_t proxyPort = 39302) {
    return std::make_unique<UpdateService>(io.get_executor(), options(proxyPort));
  }
  // The defaults every service in these tests starts from. The lambdas capture this, so several
  // services made from one fixture record into the same lists and share its virtual clock.
  UpdateService::Options options(std::uint16_t proxyPort = 39302) {
    UpdateService::Options o;
    o.clock = &clock;
    o.tls = &tls;
    o.folder = folder;
    o.signingKeys = std::vector<std::string>{key.publicKey()};
    o.tunnelProxyPort = proxyPort;
    // Reads through the descriptor and not the path, since the two can differ once the file at the
    // path has been replaced. Nothing is started.
    o.spawn = [this](int program, const std::string& path) {
      spawned.push_back(path);
      spawnedContent.push_back(contentOf(program));
    };
    o.exit = [this] { ++exits; };
    o.console = [this](const std::string& line) { console.push_back(line); };
    // Hashed at once, so that a poll of the virtual clock sees the result.
    o.hashLauncher = [](thread_call::Job job) { job(); };
    return o;
  }

  // Digest and signature describe content, whatever the urls really serve. A mirror with other
  // bytes therefore fails the check although the release itself is valid.
  AppVersion release(std::vector<std::string> urls, std::string content, std::string version = "2.0.0") {
    AppVersion v;
    v.version = version;
    v.downloadUrls = std::move(urls);
    v.sha256 = sha256(content);
    v.signature = key.sign(version, v.sha256);
    return v;
  }
  // Goes through a temporary file so that the product's own file hashing yields the digest.
  static std::string sha256(const std::string& content) {
    testkit::TempDir d;
    testkit::writeFile(d / "f", content);
    return update_files::sha256Hex(d / "f");
  }

  struct Outcome {
    bool done = false;
    std::string path;
    std::string error;  // the text form
  };
  // Starts the download without waiting, so the caller can move the clock in the meantime. The
  // coroutine shares ownership of the Outcome and holds copies of v and progress, but uses service
  // through this. done is set after success and after a failure alike.
  std::shared_ptr<Outcome> startDownload(AppVersion v, HttpProgress progress = {}) {
    auto out = std::make_shared<Outcome>();
    spawn::start(io.get_executor(), spawn::invoke([this, out, v, progress]() -> Task<void> {
      try {
        auto run = service->downloadUpdate(v, progress);
        out->path = co_await std::move(run);
      } catch (const std::exception& e) {
        out->error = errors::describe(e);
      }
      out->done = true;
    }));
    return out;
  }
  // The transfer runs over real sockets, so the loop is pumped until the end; the virtual clock
  // stands still, and a route that stalls would never reach its limit here.
  Outcome download(AppVersion v) {
    auto out = startDownload(std::move(v));
    EXPECT_TRUE(testkit::pumpUntil(io, [&] { return out->done; })) << "the download never ended";
    return *out;
  }
  std::shared_ptr<Outcome> startInstall(std::string path) {
    auto out = std::make_shared<Outcome>();
    spawn::start(io.get_executor(), spawn::invoke([this, out, path]() -> Task<void> {
      try {
        auto run = service->runInstaller(path);
        co_await std::move(run);
      } catch (const std::exception& e) {
        out->error = errors::describe(e);
      }
      out->done = true;
    }));
    return out;
  }
  // An install needs no network, so this steps the virtual clock by 100 ms for as long as timers
  // are pending. When none is left the loop ends, and an install that is stuck fails the check
  // below. One refused at once may leave the clock unmoved.
  Outcome install(std::string path) {
    auto out = startInstall(std::move(path));
    while (!out->done && clock.pendingTimers() > 0) clock.advance(100ms);
    clock.poll();
    EXPECT_TRUE(out->done);
    return *out;
  }
  // pread takes its own offset and leaves the descriptor's position alone, so reading here does
  // not disturb a later reader. End of file and a read error both end the loop with what has been
  // read so far.
  static std::string contentOf(int fd) {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
      if (n <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }
  bool said(const std::string& piece) const {
    for (const auto& line : console) {
      if (line.find(piece) != std::string::npos) return true;
    }
    return false;
  }
};

// lstat looks at a link itself and not at its target. The mask keeps the permission bits, and a
// missing file gives 0 because st starts zeroed.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The whole start with the product's spawn and exit routines, in a child
// that runs `hook` as its before-exit hook; the child's exit status.
int installInAChild(Fixture& f, const std::string& path, std::function<Task<void>()> hook = {}) {
  // The real exit routine ends the process, so it has to run in a child. The child works on a copy
  // of the fixture's memory, while the files on disk are shared with the parent.
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    asio::io_context io;
    // Keeps the fixture's key and folder but clears the clock, spawn, exit and hash overrides, so
    // the service falls back to its own and the 500 ms before the exit pass in real time.
    auto options = f.options();
    options.clock = nullptr;
    options.spawn = nullptr;
    options.exit = nullptr;
    options.hashLauncher = nullptr;
    options.console = [](const std::string&) {};
    // Sets the static hook in the child's memory alone; the parent's hook is unaffected.
    UpdateService::beforeExit = std::move(hook);
    UpdateService service(io.get_executor(), options);
    spawn::start(io.get_executor(), service.runInstaller(path));
    // A successful start ends the process from within run(). If run() returns, _exit leaves with 3
    // and skips the destructors, which would otherwise tear down the parent's temporary folders
    // and nginx.
    io.run();
    ::_exit(3);  // the start failed
  }
  int status = 0;
  // The raw wait status is returned and the caller decodes it. On Linux WIFEXITED(-1) is false, so
  // a failed fork or wait also fails the callers' assertion.
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

// Waits up to 10 s for the file to appear; its content, or "" when it never does.
std::string awaitFile(const fs::path& file) {
  // Uses real time, because the started script is a separate process that the virtual clock does
  // not drive.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(file) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  return fs::exists(file) ? testkit::readFile(file) : "";
}

}  // namespace

TEST(UpdateDownload, SkipsHttpUrlsFallsBackPastAWrongCopyAndWritesPrivateFiles) {
  Fixture f;
  // The first url is skipped for its scheme, the second fails its digest, the third is not found
  // and the fourth succeeds, so one download passes through each kind of fallback.
  auto v = f.release({"http://127.0.0.1/files/good.run", f.mirrors.url("/files/wrong.run"),
                      f.mirrors.url("/files/none.run"), f.mirrors.url("/files/good.run")},
                     f.mirrors.installer);
  // Blanks and upper case are added after signing, while the signature covers the lower-case
  // digest. The download can succeed only if the digest is normalised before both the signature
  // check and the comparison.
  v.sha256 = "  " + utf_text::asciiLower(v.sha256) + " ";
  for (auto& c : v.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // wrong.run has the same length, so the size check lets it through and the digest is what
  // rejects it.
  v.size = static_cast<std::int64_t>(f.mirrors.installer.size());
  const auto out = f.download(v);
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(out.path, (f.folder / "Talpex_Update.run").string());
  EXPECT_EQ(testkit::readFile(out.path), f.mirrors.installer);
  EXPECT_EQ(modeOf(out.path), 0600u);
  EXPECT_EQ(modeOf(f.folder), 0700u);
  // Three HTTPS routes were tried, and none may leave its numbered partial file behind, whether it
  // failed or won.
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(fs::exists(out.path + ".part" + std::to_string(k)));
  // The elapsed times read 0ms because the virtual clock never moves during the transfer.
  EXPECT_TRUE(f.said("UpdateService: direct " + f.mirrors.url("/files/wrong.run") +
                     " failed after 0ms: DownloadVerificationException: sha256 "));
  EXPECT_TRUE(f.said("/files/none.run failed after 0ms: HttpError [badResponse]"));
  EXPECT_TRUE(f.said("UpdateService: downloaded via direct " + f.mirrors.url("/files/good.run") + " in 0ms"));
  EXPECT_FALSE(f.said("http://127.0.0.1/files/good.run"));

  // Size 0 skips the size check; a wrong size is a route failure.
  v.size = 0;
  EXPECT_EQ(f.download(v).error, "");
  v.size = 3;
  // With a single route left, that route's error becomes the error of the whole download: size 27
  // against the expected 3.
  v.downloadUrls = {f.mirrors.url("/files/good.run")};
  EXPECT_EQ(f.download(v).error, "DownloadVerificationException: size " +
                                      std::to_string(f.mirrors.installer.size()) + " != expected 3");
  // The installer from the successful download just before is gone too, so a failed attempt cannot
  // leave an older file at the final path.
  EXPECT_FALSE(fs::exists(f.folder / "Talpex_Update.run")) << "a failed download leaves nothing";
}

TEST(UpdateDownload, BadReleaseDataFailsBeforeAnyRequestAndWritesNothing) {
  Fixture f;
  // A valid release; each case copies it and changes one thing, so the error can be traced to that
  // change.
  const auto good = f.release({f.mirrors.url("/files/good.run")}, f.mirrors.installer);
  // A well-formed signature by a key that is not in signingKeys.
  ReleaseKey stranger;
  struct Case {
    std::string name;
    std::function<void(AppVersion&)> change;
    std::string error;
  };
  // In the other version case the digest still matches the file, but the signature was made for
  // 2.0.0, so an installer cannot be passed off as a different version. The short digest has 63 of
  // the 64 hex digits.
  const std::vector<Case> cases = {
      {"http only", [](AppVersion& v) { v.downloadUrls = {"http://127.0.0.1/a", "ftp://x/y"}; },
       "FormatException: Update URL must use HTTPS"},
      {"no digest", [](AppVersion& v) { v.sha256 = ""; },
       "DownloadVerificationException: sha256 missing or malformed"},
      {"short digest", [](AppVersion& v) { v.sha256 = v.sha256.substr(1); },
       "DownloadVerificationException: sha256 missing or malformed"},
      {"no signature", [](AppVersion& v) { v.signature = ""; },
       "DownloadVerificationException: release signature not valid"},
      {"other version", [&](AppVersion& v) { v.version = "2.0.1"; },
       "DownloadVerificationException: release signature not valid"},
      {"unknown key", [&](AppVersion& v) { v.signature = stranger.sign(v.version, v.sha256); },
       "DownloadVerificationException: release signature not valid"},
  };
  for (const auto& c : cases) {
    auto v = good;
    c.change(v);
    EXPECT_EQ(f.download(v).error, c.error) << c.name;
    // Not even the folder exists, which shows the release data is checked before the service
    // prepares any place to write.
    EXPECT_FALSE(fs::exists(f.folder)) << c.name << ": nothing was written";
  }
  // A development build holds no key: nothing installs.
  auto noKeys = f.options();
  noKeys.signingKeys = std::vector<std::string>{};
  f.service = std::make_unique<UpdateService>(f.io.get_executor(), noKeys);
  EXPECT_EQ(f.download(good).error, "DownloadVerificationException: release signature not valid");
}

TEST(UpdateDownload, TheFolderMustBeTheUsersOwnAndDownloadsNeverFollowALink) {
  Fixture f;
  const auto v = f.release({f.mirrors.url("/files/good.run")}, f.mirrors.installer);
  // Creates just the parent, so that a link can stand where the service expects its own folder.
  fs::create_directories(f.folder.parent_path());
  fs::create_directory(f.home / "elsewhere");
  fs::create_directory_symlink(f.home / "elsewhere", f.folder);
  EXPECT_EQ(f.download(v).error, "Bad state: Update folder " + f.folder.string() + " is a symbolic link");
  // An empty target shows that the refusal came before anything was written through the link.
  EXPECT_TRUE(fs::is_empty(f.home / "elsewhere"));

  fs::remove(f.folder);
  fs::create_directory(f.folder);
  if (::geteuid() == 0) {  // only root can hand the folder to another user
    ASSERT_EQ(::chown(f.folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(f.download(v).error, "Bad state: Update folder " + f.folder.string() + " belongs to another user");
    ASSERT_EQ(::chown(f.folder.c_str(), 0, 0), 0);
  }
  fs::permissions(f.folder, fs::perms(0755));
  // A wider mode on a folder the user owns is corrected and the download goes on, unlike a link or
  // a foreign owner, which end it.
  ASSERT_EQ(f.download(v).error, "");
  EXPECT_EQ(modeOf(f.folder), 0700u) << "a wider mode is narrowed";

  // The HTTP client refuses a link planted at its file.
  const auto target = f.home / "victim";
  testkit::writeFile(target, "keep");
  const auto link = f.home / "planted";
  fs::create_symlink(target, link);
  // Calls the client directly because the service chooses its own file names; here the destination
  // has to be the planted link.
  auto client = HttpClient::create(f.io.get_executor(), f.tls, {}, f.clock);
  std::string error;
  bool done = false;
  spawn::start(f.io.get_executor(), spawn::invoke([&]() -> Task<void> {
    HttpRequest request;
    request.url = f.mirrors.url("/files/good.run");
    try {
      auto run = client->download(request, link.string());
      co_await std::move(run);
    } catch (const HttpError& e) {
      error = e.text();
    }
    done = true;
  }));
  ASSERT_TRUE(testkit::pumpUntil(f.io, [&] { return done; }));
  // The failure comes from opening the file, so no byte reaches the link's target and victim keeps
  // its content.
  EXPECT_EQ(error, "HttpError [unknown]: Cannot open " + link.string() + " for writing");
  EXPECT_EQ(testkit::readFile(target), "keep");
}

TEST(UpdateDownload, AStalledTransferIsCancelledAfterFifteenSecondsAndTheNextRouteTried) {
  testkit::TinyproxyFixture proxy("", "");
  proxy.start();
  // The same stall is played once with the VPN reported as connected, where the route label is
  // tunnel, and once without, where it is direct.
  for (const bool tunnel : {true, false}) {
    Fixture f;
    f.service = f.make(static_cast<std::uint16_t>(proxy.port()));
    UpdateService::isVpnConnected = [tunnel] { return tunnel; };
    const auto stall = f.mirrors.url("/stall/x.run");
    const auto good = f.mirrors.url("/files/good.run");
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    auto out = f.startDownload(f.release({stall, good}, f.mirrors.installer),
                               [&](std::int64_t r, std::int64_t t) { reports.emplace_back(r, t); });
    // Waits for the 100 bytes of the stalled body, so the 15 s count from real progress and not
    // from the start of the request.
    ASSERT_TRUE(testkit::pumpUntil(f.io, [&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front(), std::make_pair(std::int64_t{100}, std::int64_t{5000}));
    EXPECT_TRUE(fs::exists(f.folder / "Talpex_Update.run.part1"));
    // Lets the loop settle before time jumps, so that work caused by those bytes is done and the
    // wait for progress is under way.
    testkit::pumpUntilQuiet(f.io);
    // At 14 s the route must still be alive; one more second makes 15 and cancels it, after which
    // the second url is fetched without further virtual time.
    f.clock.advance(14s);
    testkit::pumpUntilQuiet(f.io);
    EXPECT_FALSE(out->done);
    f.clock.advance(1s);
    ASSERT_TRUE(testkit::pumpUntil(f.io, [&] { return out->done; }));
    ASSERT_EQ(out->error, "");
    const std::string label = tunnel ? "tunnel" : "direct";
    EXPECT_TRUE(f.said("UpdateService: " + label + " " + stall +
                       " failed after 15000ms: HttpError [cancel]: no progress for 15s"));
    EXPECT_TRUE(f.said("UpdateService: downloaded via " + label + " " + good));
    EXPECT_FALSE(fs::exists(f.folder / "Talpex_Update.run.part1"));
    // The last count is the installer's own 27 bytes and not 127, so the bytes of the cancelled
    // route are not carried over.
    EXPECT_EQ(reports.back().first, static_cast<std::int64_t>(f.mirrors.installer.size())) << "restarted from 0";
  }
  // Shows that a request really went through the proxy; the route label alone would not prove it.
  EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos) << proxy.log();
}

TEST(UpdateDownload, AFolderInTheWayIsRetriedTenTimesBeforeTheMoveFails) {
  Fixture f;
  // A directory that is not empty can be neither replaced by renaming a file over it nor removed
  // with a plain rmdir, so every attempt at the move fails.
  fs::create_directories(f.folder / "Talpex_Update.run" / "inside");
  auto out = f.startDownload(f.release({f.mirrors.url("/files/good.run")}, f.mirrors.installer));
  int waits = 0;
  // The cap of 20 ends the loop if the retries never stop; the assertion on done then reports it.
  while (!out->done && waits < 20) {
    testkit::pumpUntilQuiet(f.io, 20ms);
    if (out->done) break;
    f.clock.advance(300ms);
    ++waits;
  }
  ASSERT_TRUE(out->done);
  // Ten attempts have nine pauses between them, and 9 x 300 ms gives the 2700ms in the log line
  // below.
  EXPECT_EQ(waits, 9);
  EXPECT_NE(out->error.find("Cannot move the installer"), std::string::npos) << out->error;
  EXPECT_TRUE(f.said("failed after 2700ms"));
}

TEST(UpdateDownload, OneDownloadAtATimeAcrossServices) {
  Fixture f;
  // A second service object, so the test shows that the running download is known across instances
  // and not just within one.
  auto other = f.make();
  const auto v = f.release({f.mirrors.url("/files/good.run")}, f.mirrors.installer);
  int laterReports = 0;
  auto first = f.startDownload(v);
  std::string joined;
  std::string refused;
  spawn::start(f.io.get_executor(), spawn::invoke([&]() -> Task<void> {
    // The same release joins the download in progress: it gets the same path and its own progress
    // reports without a second transfer.
    auto join = other->downloadUpdate(v, [&](std::int64_t, std::int64_t) { ++laterReports; });
    joined = co_await std::move(join);
  }));
  spawn::start(f.io.get_executor(), spawn::invoke([&]() -> Task<void> {
    try {
      // This release is correctly signed for 2.0.1, so it is refused for differing from the
      // running one and not for failing verification.
      auto run = other->downloadUpdate(f.release({f.mirrors.url("/files/good.run")}, f.mirrors.installer, "2.0.1"));
      co_await std::move(run);
    } catch (const StateError& e) {
      refused = e.text();
    }
  }));
  ASSERT_TRUE(testkit::pumpUntil(f.io, [&] { return first->done && !joined.empty(); }));
  EXPECT_EQ(first->error, "");
  EXPECT_EQ(joined, first->path);
  EXPECT_GT(laterReports, 0);
  EXPECT_EQ(refused, "Bad state: An update download is already running");
  int downloads = 0;
  // The comparison yields 0 or 1, so this counts the lines that begin with the success message.
  for (const auto& line : f.console) downloads += line.rfind("UpdateService: downloaded via", 0) == 0;
  EXPECT_EQ(downloads, 1) << "one set of requests";
}

TEST(UpdateDownload, TheInstallerIsHashedOffTheEngineLoopAfterTheDownloadAndBeforeTheStart) {
  Fixture f;
  std::vector<thread_call::Job> hashes;
  auto options = f.options();
  // Collects the hash jobs without running them, which holds the service at each hash until the
  // test lets it go on.
  options.hashLauncher = [&hashes](thread_call::Job job) { hashes.push_back(std::move(job)); };
  f.service = std::make_unique<UpdateService>(f.io.get_executor(), options);
  const auto v = f.release({f.mirrors.url("/files/good.run")}, f.mirrors.installer);

  auto download = f.startDownload(v);
  // Also stops when the download ends early, so the assertion below can print its error in place
  // of a bare timeout.
  ASSERT_TRUE(testkit::pumpUntil(f.io, [&] { return hashes.size() == 1 || download->done; }));
  ASSERT_EQ(hashes.size(), 1u) << download->error;
  bool loopTurned = false;
  // If hashing blocked the loop, this posted handler would not get its turn.
  asio::post(f.io, [&] { loopTurned = true; });
  f.io.poll();
  EXPECT_TRUE(loopTurned);
  EXPECT_FALSE(download->done) << "the download waits for its hash";
  // Runs the job on a real second thread, so its result has to find its way back to the loop from
  // outside.
  std::thread(std::move(hashes[0])).join();
  ASSERT_TRUE(testkit::pumpUntil(f.io, [&] { return download->done; }));
  EXPECT_EQ(download->error, "");

  auto install = f.startInstall(download->path);
  f.clock.poll();
  // Installing hashes the file again; the hash made at download time is not relied on, since the
  // file may have changed since.
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_TRUE(f.spawned.empty()) << "the start waits for its hash";
  std::thread(std::move(hashes[1])).join();
  f.clock.poll();
  EXPECT_EQ(f.spawned, std::vector<std::string>{download->path});
  // The process exits 500 ms after the start, so exits becomes 1 here and not earlier.
  f.clock.advance(500ms);
  EXPECT_EQ(f.exits, 1);
  EXPECT_TRUE(install->done);
  EXPECT_EQ(install->error, "");
}

TEST(UpdateInstaller, StartsOnlyTheVerifiedFileAfterTheHook) {
  Fixture f;
  const auto v = f.release({f.mirrors.url("/files/good.run")}, f.mirrors.installer);
  const auto path = f.download(v).path;
  ASSERT_FALSE(path.empty());

  // Unset hook: skipped; the start comes 500 ms before the exit.
  auto out = f.startInstall(path);
  f.clock.poll();
  EXPECT_EQ(f.spawned, std::vector<std::string>{path});
  // The descriptor handed to the start holds exactly the downloaded bytes.
  EXPECT_EQ(f.spawnedContent, std::vector<std::string>{f.mirrors.installer});
  // The download left the file at 0600; the owner's execute bit is added at the start.
  EXPECT_EQ(modeOf(path), 0700u);
  f.clock.advance(499ms);
  EXPECT_EQ(f.exits, 0);
  f.clock.advance(1ms);
  f.clock.poll();
  EXPECT_EQ(f.exits, 1);
  ASSERT_TRUE(out->done);

  // While the hook runs, downloads and a second start fail at once.
  bool hookRan = false;
  bool release = false;
  // Stays open until release is set, napping on the virtual clock, so the test decides how long
  // the install is stuck in its hook.
  UpdateService::beforeExit = [&]() -> Task<void> {
    hookRan = true;
    while (!release) {
      auto nap = f.clock.sleepFor(10ms);
      co_await std::move(nap);
    }
  };
  auto pending = f.startInstall(path);
  f.clock.poll();
  EXPECT_TRUE(hookRan);
  // Even the same release is refused now, because a download would rewrite the file that is about
  // to be started.
  EXPECT_EQ(f.download(v).error, "Bad state: An update is being installed");
  EXPECT_EQ(f.install(path).error, "Bad state: An update is being installed");
  EXPECT_TRUE(fs::exists(path)) << "the refused download touched no file";
  release = true;
  // One second covers the rest of the hook's 10 ms nap and the 500 ms between start and exit.
  f.clock.advance(1s);
  EXPECT_TRUE(pending->done);
  EXPECT_EQ(f.exits, 2);

  // A spawn failure comes after the hook.
  hookRan = false;
  // The hook is still set and release is still true, so it returns at once. The new service has
  // downloaded nothing itself, yet it accepts the path, so the record of the verified file is not
  // tied to one service object.
  auto failing = f.options();
  failing.spawn = [](int, const std::string&) { throw Error("Cannot start: no such file"); };
  f.service = std::make_unique<UpdateService>(f.io.get_executor(), failing);
  // By this time the hook has already done its work, so whatever it shuts down is down even though
  // no installer was started.
  EXPECT_EQ(f.install(path).error, "Exception: Cannot start: no such file");
  EXPECT_TRUE(hookRan);

  // A file changed after its download, a link at its place (even to a good
  // copy), or any other path, is refused without the hook.
  hookRan = false;
  const auto copy = f.home / "copy.run";
  fs::copy_file(path, copy);
  // The original is moved away and a link to an identical copy takes its place. The bytes would
  // pass the digest, so the link itself is the reason for the refusal.
  fs::rename(path, f.home / "moved.run");
  fs::create_symlink(copy, path);
  EXPECT_EQ(f.install(path).error, "Bad state: Downloaded installer signature verification failed");
  fs::remove(path);
  // Now a regular file at the right path, but with one more line than the verified content.
  testkit::writeFile(path, f.mirrors.installer + "# more\n");
  EXPECT_EQ(f.install(path).error, "Bad state: Downloaded installer signature verification failed");
  EXPECT_EQ(f.install((f.home / "other.run").string()).error,
            "Bad state: Downloaded installer signature verification failed");
  EXPECT_FALSE(hookRan);
}

TEST(UpdateInstaller, TheDetachedInstallerOutlivesItsParentWhichExitsZero) {
  Fixture f;
  const auto marker = f.home / "marker";
  // Waits for the process that started it to be gone, then leaves a mark.
  const std::string script = "#!/bin/sh\nparent=$PPID\nwhile kill -0 \"$parent\" 2>/dev/null; do sleep 0.05; done\n"
                             "echo \"parent gone\" > '" + marker.string() + "'\n";
  // The mirror's folder is shared between the tests, so the script gets a file name of its own.
  const auto name = "detached-" + std::to_string(::getpid()) + ".run";
  testkit::writeFile(f.mirrors.nginx->files() + "/" + name, script);
  const auto path = f.download(f.release({f.mirrors.url("/files/" + name)}, script)).path;
  ASSERT_FALSE(path.empty());

  const int status = installInAChild(f, path);
  ASSERT_TRUE(WIFEXITED(status));
  // 0 comes from the product's exit routine; a start that failed would have left with 3.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(awaitFile(marker), "parent gone\n");
}

TEST(UpdateInstaller, WhatStartsIsTheCheckedFileEvenWhenThePathIsReplacedAfterTheCheck) {
  Fixture f;
  const auto marker = f.home / "marker";
  // Both scripts write to the same marker with a different word, so its content tells which of
  // them ran.
  const std::string script = "#!/bin/sh\necho verified > '" + marker.string() + "'\n";
  const auto name = "checked-" + std::to_string(::getpid()) + ".run";
  testkit::writeFile(f.mirrors.nginx->files() + "/" + name, script);
  const auto path = f.download(f.release({f.mirrors.url("/files/" + name)}, script)).path;
  ASSERT_FALSE(path.empty());
  const auto impostor = f.home / "impostor.run";
  const std::string other = "#!/bin/sh\necho impostor > '" + marker.string() + "'\n";
  // Put at the path once the check is done, as a process racing the start would.
  const auto swap = [&]() -> Task<void> {
    testkit::writeFile(impostor, other);
    // Set to 0600 so that a later look at the mode reveals whether the start made the replaced
    // file executable.
    fs::permissions(impostor, fs::perms(0600));
    // Renaming swaps the name in one step. The checked file loses its name but lives on through
    // the descriptor that is already open.
    fs::rename(impostor, path);
    // Makes the lambda a coroutine, which its Task return type requires.
    co_return;
  };

  // The descriptor handed to the start holds the checked bytes; the file now
  // at the path is neither started nor made executable.
  UpdateService::beforeExit = swap;
  EXPECT_EQ(f.install(path).error, "");
  EXPECT_EQ(f.spawnedContent, std::vector<std::string>{script});
  EXPECT_EQ(testkit::readFile(path), other);
  EXPECT_EQ(modeOf(path), 0600u);
  UpdateService::beforeExit = nullptr;

  // The product's own start runs the checked file too.
  const auto again = f.download(f.release({f.mirrors.url("/files/" + name)}, script)).path;
  ASSERT_EQ(again, path);
  // The swap runs in the child, but it changes files on disk, so the parent sees the impostor at
  // the path afterwards.
  const int status = installInAChild(f, path, swap);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(awaitFile(marker), "verified\n");
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST(UpdateInstaller, TheProductSpawnRefusesAClosedDescriptorAndAFileThatIsNotExecutable) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "plain.run", "#!/bin/sh\n");
  fs::permissions(dir / "plain.run", fs::perms(0600));
  // Opening for reading works, as the owner may read the file; what is missing is an execute bit,
  // without which Linux refuses to run it even for root.
  const int plain = ::open((dir / "plain.run").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  EXPECT_THROW(detached_process::start(plain, "plain.run"), Error);
  ::close(plain);
  // The same number again, now closed: the refusal must reach the caller as an Error and not be
  // lost in the process that was to become the installer.
  EXPECT_THROW(detached_process::start(plain, "plain.run"), Error);
  EXPECT_THROW(detached_process::start(-1, "none.run"), Error);
}

}  // namespace update_download_itest
