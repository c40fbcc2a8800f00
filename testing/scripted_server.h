#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "app/core/runtime/asio.h"

namespace talpex::testkit {

// A small TCP server on loopback whose every connection runs a script
// written by the test: for behaviours that no ordinary server shows on
// purpose (answers that never come, bodies that stop, resets, garbage).
// It runs on its own thread and io_context, so the test's loop and clock
// stay the test's own.
class ScriptedServer {
 public:
  class Session {
   public:
    explicit Session(ScriptedServer& server, boost::asio::ip::tcp::socket socket)
        : _server(server), socket(std::move(socket)) {}

    // Reads up to and including the blank line that ends a request head.
    Task<std::string> readHead();
    // Reads a request head and then Content-Length bytes of body.
    Task<std::string> readRequest();
    Task<void> write(std::string bytes);
    // Waits until the test has called release() `count` times in all.
    Task<void> waitReleased(int count);
    // Waits until the server stops.
    Task<void> hold();
    // Sends a TCP reset (SO_LINGER 0, then close).
    void reset();

   private:
    ScriptedServer& _server;
    std::string _pending;

   public:
    boost::asio::ip::tcp::socket socket;
  };

  using Script = std::function<Task<void>(Session& session)>;

  // A plain web site: every request gets 200 with the body "ok", then the close.
  static Script answersOk();

  // port 0: a free one is picked.
  explicit ScriptedServer(Script script, const std::string& address = "127.0.0.1", unsigned port = 0);
  ~ScriptedServer();

  unsigned port() const { return _port; }
  std::string url(const std::string& path = "/") const;
  int connections() const { return _connections.load(); }
  int requests() const { return _requests.load(); }
  void release() { ++_released; }

 private:
  Task<void> _accept();
  Task<void> _run(std::shared_ptr<Session> session);

  Script _script;
  std::string _address;
  boost::asio::io_context _io;
  boost::asio::ip::tcp::acceptor _acceptor;
  unsigned _port = 0;
  std::atomic<int> _connections{0};
  std::atomic<int> _requests{0};
  std::atomic<int> _released{0};
  std::thread _thread;
};

}  // namespace talpex::testkit
