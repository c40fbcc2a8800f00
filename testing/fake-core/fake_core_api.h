#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "fake_core_state.h"

namespace fake_core {

// The control API: a gRPC server over cleartext HTTP/2 serving only the
// services the configuration lists; a service left out answers
// UNIMPLEMENTED as in the core.
class ControlApi {
 public:
  explicit ControlApi(State& state);
  ~ControlApi();
  // Throws when the address cannot be bound.
  void start();
  void stop();

 private:
  State& _state;
  std::unique_ptr<grpc::Service> _stats;
  std::unique_ptr<grpc::Service> _observatory;
  std::unique_ptr<grpc::Service> _routing;
  std::unique_ptr<grpc::Server> _server;
};

}  // namespace fake_core
