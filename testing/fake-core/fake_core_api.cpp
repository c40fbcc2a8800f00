/*
 * Serves gRPC calls whose answers come from one shared State. Each handler goes through serve(),
 * which counts the call, plays a scripted fault if there is one, and otherwise runs the handler's
 * body to fill the reply. gRPC may run handlers on several threads at once, and the classes here
 * take no lock of their own. ControlApi::start() registers the configured services, and stop()
 * ends the server before they are destroyed.
 */
#include "fake_core_api.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "observatory_command.grpc.pb.h"
#include "router_command.grpc.pb.h"
#include "stats_command.grpc.pb.h"

namespace fake_core {
namespace {

namespace stats = xray::app::stats::command;
namespace obs = xray::core::app::observatory::command;
namespace router = xray::app::router::command;

// Counts the call and its bytes, and plays a scripted fault: a failure
// status, or a stall until the caller goes away or the fault is cleared.
template <typename Request, typename Reply, typename Body>
grpc::Status serve(State& state, grpc::ServerContext* context, const char* method, const Request& request,
                   Reply* reply, Body body) {
  state.called(method);
  // Added before the fault check, so a failed or stalled call still counts as uplink, and the body
  // runs with its own request already counted. A 10-byte request adds 15.
  state.add("inbound>>>api>>>traffic>>>uplink", static_cast<std::int64_t>(request.ByteSizeLong()) + 5);
  for (;;) {
    // Read afresh on each turn, so clearing a stall lets the waiting call go on to its body, and
    // replacing it with a failure ends the call with that status.
    const auto fault = state.fault(method);
    if (!fault) break;
    if (!fault->stall) return grpc::Status(static_cast<grpc::StatusCode>(fault->code), fault->message);
    if (context->IsCancelled()) return grpc::Status::CANCELLED;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const grpc::Status status = body();
  // Comes after the body, so a stats reply cannot include its own bytes; a call ended by a fault
  // adds nothing here.
  state.add("inbound>>>api>>>traffic>>>downlink", static_cast<std::int64_t>(reply->ByteSizeLong()) + 5);
  return status;
}

class Stats final : public stats::StatsService::Service {
 public:
  explicit Stats(State& s) : _s(s) {}
  grpc::Status QueryStats(grpc::ServerContext* c, const stats::QueryStatsRequest* rq,
                          stats::QueryStatsResponse* rp) override {
    return serve(_s, c, "QueryStats", *rq, rp, [&] {
      for (const auto& [name, value] : _s.query(rq->pattern(), rq->reset())) {
        auto* stat = rp->add_stat();
        stat->set_name(name);
        stat->set_value(value);
      }
      return grpc::Status::OK;
    });
  }

 private:
  State& _s;
};

class Observatory final : public obs::ObservatoryService::Service {
 public:
  explicit Observatory(State& s) : _s(s) {}
  grpc::Status GetOutboundStatus(grpc::ServerContext* c, const obs::GetOutboundStatusRequest* rq,
                                 obs::GetOutboundStatusResponse* rp) override {
    return serve(_s, c, "GetOutboundStatus", *rq, rp, [&] {
      auto* result = rp->mutable_status();
      for (const auto& o : _s.view()) {
        auto* status = result->add_status();
        status->set_alive(o.alive);
        status->set_delay(o.delay);
        status->set_last_error_reason(o.error);
        status->set_outbound_tag(o.tag);
      }
      return grpc::Status::OK;
    });
  }

 private:
  State& _s;
};

class Routing final : public router::RoutingService::Service {
 public:
  explicit Routing(State& s) : _s(s) {}
  grpc::Status GetBalancerInfo(grpc::ServerContext* c, const router::GetBalancerInfoRequest* rq,
                               router::GetBalancerInfoResponse* rp) override {
    return serve(_s, c, "GetBalancerInfo", *rq, rp, [&] {
      if (!_known(rq->tag())) return grpc::Status(grpc::StatusCode::NOT_FOUND, "balancer not found");
      auto* balancer = rp->mutable_balancer();
      // mutable_override() creates the submessage, so it is called only for a non-empty target;
      // otherwise the reply carries no override at all.
      if (const auto target = _s.overrideTarget(); !target.empty()) balancer->mutable_override()->set_target(target);
      auto* principle = balancer->mutable_principle_target();
      for (const auto& tag : _s.principleTargets()) principle->add_tag(tag);
      return grpc::Status::OK;
    });
  }
  grpc::Status OverrideBalancerTarget(grpc::ServerContext* c, const router::OverrideBalancerTargetRequest* rq,
                                      router::OverrideBalancerTargetResponse* rp) override {
    return serve(_s, c, "OverrideBalancerTarget", *rq, rp, [&] {
      if (!_known(rq->balancertag())) return grpc::Status(grpc::StatusCode::NOT_FOUND, "balancer not found");
      // As in the core: held until cleared, never checked against the selector.
      _s.setOverride(rq->target());
      return grpc::Status::OK;
    });
  }

 private:
  bool _known(const std::string& tag) const {
    return _s.config().balancer && _s.config().balancer->tag == tag;
  }
  State& _s;
};

}  // namespace

ControlApi::ControlApi(State& state) : _state(state) {}
ControlApi::~ControlApi() { stop(); }

void ControlApi::start() {
  const Config& c = _state.config();
  // Port 0 means no API: no server is made, and stop() then has nothing to do.
  if (c.apiPort == 0) return;
  grpc::ServerBuilder builder;
  int bound = 0;
  builder.AddListeningPort(c.apiHost + ":" + std::to_string(c.apiPort), grpc::InsecureServerCredentials(), &bound);
  if (c.services.count("StatsService")) {
    // RegisterService() takes no ownership, so the member has to keep the service alive for as
    // long as the server uses it.
    _stats = std::make_unique<Stats>(_state);
    builder.RegisterService(_stats.get());
  }
  if (c.services.count("ObservatoryService")) {
    _observatory = std::make_unique<Observatory>(_state);
    builder.RegisterService(_observatory.get());
  }
  if (c.services.count("RoutingService")) {
    _routing = std::make_unique<Routing>(_state);
    builder.RegisterService(_routing.get());
  }
  _server = builder.BuildAndStart();
  // BuildAndStart() fills `bound` with the port it got; 0 means the address was not bound.
  if (!_server || bound == 0) throw std::runtime_error("cannot listen on api " + c.apiHost + ":" + std::to_string(c.apiPort));
}

void ControlApi::stop() {
  // A repeated call ends here, such as the destructor's after an explicit stop().
  if (!_server) return;
  // Running calls get 200 ms to finish and are then cancelled, which also releases those stalled
  // in serve().
  _server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
  _server.reset();
}

}  // namespace fake_core
