#include "testing/temp_dir.h"
#include "testing/nginx_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace talpex::testkit {

NginxFixture::NginxFixture(std::vector<Server> servers) : _servers(std::move(servers)) {
  std::filesystem::create_directories(files());
  for (auto& s : _servers) _picked.push_back(s.port == 0);
  _pickPorts();
}

void NginxFixture::_pickPorts() {
  for (std::size_t i = 0; i < _servers.size(); ++i) {
    if (_picked[i]) _servers[i].port = freePort(_servers[i].address);
  }
}

void NginxFixture::start() {
  // A picked port can be taken by another test between the pick and
  // nginx's bind; then new ports are picked.
  for (int attempt = 0;; ++attempt) {
    try {
      _start();
      return;
    } catch (const std::runtime_error& e) {
      const bool taken = std::string(e.what()).find("Address already in use") != std::string::npos;
      if (!taken || attempt == 4) throw;
      _pickPorts();
    }
  }
}

NginxFixture::~NginxFixture() { stop(); }

void NginxFixture::_start() {
  const std::string d = _dir.path().string();
  std::filesystem::remove(_dir.file("error.log"));
  std::filesystem::remove(_dir.file("nginx.pid"));
  std::ofstream conf(_dir.file("nginx.conf"));
  // As root nginx would hand its workers to "nobody", who cannot read the
  // private temp folder; the test's own user is the right one.
  if (::geteuid() == 0) conf << "user root;\n";
  // One process and no workers: the death signal of ChildProcess then ends
  // all of nginx when a test dies (workers of a killed master would linger).
  conf << "master_process off;\n"
       << "daemon off;\n"
       << "pid " << d << "/nginx.pid;\n"
       << "error_log " << d << "/error.log info;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  access_log " << d << "/access.log;\n"
       << "  client_body_temp_path " << d << "/body;\n"
       << "  proxy_temp_path " << d << "/proxy;\n"
       << "  fastcgi_temp_path " << d << "/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/uwsgi;\n"
       << "  scgi_temp_path " << d << "/scgi;\n"
       << "  keepalive_timeout 60s;\n"
       << "  keepalive_requests 1000000;\n"
       << "  types { application/octet-stream bin; }\n"
       << "  default_type application/octet-stream;\n";
  for (const auto& s : _servers) {
    const bool tls = !s.certPath.empty();
    conf << "  server {\n"
         << "    listen " << s.address << ":" << s.port << (tls ? " ssl" : "") << ";\n"
         << "    server_name _;\n";
    if (tls) {
      conf << "    ssl_certificate " << s.certPath << ";\n"
           << "    ssl_certificate_key " << s.keyPath << ";\n"
           << "    ssl_protocols TLSv1.2 TLSv1.3;\n";
    }
    conf << "    location = /hello { default_type application/json; return 200 '{\"ok\":true}'; }\n"
         << "    location = /redirect { return 302 /hello; }\n"
         << "    location /files/ { root " << d << "; }\n"
         << s.extra << "\n"
         << "  }\n";
  }
  conf << "}\n";
  conf.close();

  _process = std::make_unique<ChildProcess>(
      std::vector<std::string>{"nginx", "-e", _dir.file("error.log"), "-p", d, "-c", _dir.file("nginx.conf")},
      _dir.file("stdout.log"));
  // nginx writes its pid file only once every listening socket is bound;
  // a port taken by someone else shows in the log before that.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(_dir.file("nginx.pid"))) {
    const auto log = errorLog();
    if (!_process->running() || log.find("Address already in use") != std::string::npos ||
        std::chrono::steady_clock::now() > until) {
      stop();
      throw std::runtime_error("nginx did not start: " + log + readFile(_dir.file("stdout.log")));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto& s : _servers) {
    if (!waitUntilListening(s.address, s.port)) {
      const auto log = errorLog() + readFile(_dir.file("stdout.log"));
      stop();
      throw std::runtime_error("nginx did not start on " + s.address + ":" + std::to_string(s.port) + ": " + log);
    }
  }
}

void NginxFixture::stop() {
  if (_process) _process->stop();
  _process.reset();
}

}  // namespace talpex::testkit
