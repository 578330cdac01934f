// A test's own olad: started by the test in the private network namespace its executable
// entered, with a config folder of its own and only the plugins the test needs; frames sent
// into it through OLA's streaming client, ports patched and universes named through its RPC.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ola::client {
class StreamingClient;
}

namespace tavrel::test {

// Empty when these tests can run; else why not, for GTEST_SKIP.
const std::string& OlaSkipReason();
// Enters a private network namespace with loopback (and a veth pair for sACN) up; called by
// the tests' main before anything else. Remembers the reason when it cannot.
void EnterPrivateNetwork();
// The address of the veth end that sACN runs on inside the namespace.
inline constexpr const char* kSacnInterfaceIp = "10.77.0.1";

struct OladOptions {
    std::uint16_t rpcPort = 9010;
    bool sacn = false;  // the E1.31 plugin on kSacnInterfaceIp
    int sacnPorts = 1;  // its input ports, and as many output ports
};

class TestOlad {
  public:
    explicit TestOlad(OladOptions options = {});
    ~TestOlad();
    TestOlad(const TestOlad&) = delete;
    TestOlad& operator=(const TestOlad&) = delete;
    // Starts olad and waits until its RPC port answers. False, with Log() telling why, if not.
    bool Start();
    // Ends it with `signal` and reaps it.
    void Stop(int signal);
    std::string Log() const;
    std::uint16_t Port() const { return options_.rpcPort; }

  private:
    OladOptions options_;
    std::string folder_;
    pid_t pid_ = -1;
};

// One of OLA's sending clients, as a lighting desk would be.
class TestSender {
  public:
    explicit TestSender(std::uint16_t port = 9010);
    ~TestSender();
    bool Ready() const { return ready_; }
    bool Send(std::uint32_t universe, const std::vector<std::uint8_t>& levels,
              std::uint8_t priority = 100);

  private:
    std::unique_ptr<ola::client::StreamingClient> client_;
    bool ready_ = false;
};

class Request;

// Universes made by a client that registers for them, for as long as it lives: olad keeps a
// universe while a port is patched to it or a client takes its frames.
class UniverseKeeper {
  public:
    UniverseKeeper(std::uint16_t port, const std::vector<std::uint32_t>& universes);
    ~UniverseKeeper();
    bool Ready() const { return ready_; }

  private:
    std::unique_ptr<Request> request_;
    bool ready_ = false;
};

// Requests to olad that only a test makes; each true when olad accepted it.
bool NameUniverse(std::uint16_t port, std::uint32_t universe, const std::string& name);
bool SetMergeMode(std::uint16_t port, std::uint32_t universe, bool ltp);
bool PatchPort(std::uint16_t port, std::uint32_t device, std::uint32_t devicePort, bool input,
               std::uint32_t universe);

}  // namespace tavrel::test
