#include "testing/nginx_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace talpex::testkit {

NginxFixture::NginxFixture(std::vector<Server> servers) : _servers(std::move(servers)) {
  std::filesystem::create_directories(files());
  for (auto& s : _servers) {
    if (s.port == 0) s.port = freePort(s.address);
  }
}

NginxFixture::~NginxFixture() { stop(); }

void NginxFixture::start() {
  const auto& d = _dir.path();
  std::ofstream conf(_dir.file("nginx.conf"));
  // As root nginx would hand its workers to "nobody", who cannot read the
  // private temp folder; the test's own user is the right one.
  if (::geteuid() == 0) conf << "user root;\n";
  conf << "worker_processes 1;\n"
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
  for (const auto& s : _servers) {
    if (!waitUntilListening(s.address, s.port)) {
      const auto log = errorLog() + readFileText(_dir.file("stdout.log"));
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
