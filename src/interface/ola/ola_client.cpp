// libola's client on a thread of its own: its select loop answers the program's requests and
// puts the registered universe's frames into the queue.
#include "interface/ola/ola_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <ola/Callback.h>
#include <ola/DmxBuffer.h>
#include <ola/client/OlaClient.h>
#include <ola/io/SelectServer.h>
#include <ola/network/TCPSocket.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrel {

namespace {

// A refused connection answers at once; an address where nothing answers at all is given up
// after this, so that one request never holds the thread for the system's long TCP time-out.
constexpr int kConnectTimeoutMs = 500;

// A TCP connection to olad within kConnectTimeoutMs, as a blocking socket; -1 when none.
int ConnectWithin(const OlaAddress& address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(address.port);
    if (inet_pton(AF_INET, address.host.c_str(), &peer.sin_addr) != 1) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd ready{fd, POLLOUT, 0};
            error = ETIMEDOUT;
            if (poll(&ready, 1, kConnectTimeoutMs) == 1) {
                socklen_t size = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
            }
        }
    }
    if (error != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// The answer to one request, filled on libola's thread and awaited on the caller's. Shared, so
// that an answer that comes after its caller gave up lands somewhere harmless.
struct Reply {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    OlaListing listing;
    std::shared_ptr<OlaFrameQueue> queue;  // a subscription's

    void Finish(OlaState state, std::vector<OlaUniverseInfo> universes = {},
                std::string refusal = {}) {
        const std::lock_guard lock(mutex);
        listing.state = state;
        listing.universes = std::move(universes);
        listing.refusal = std::move(refusal);
        finished = true;
        done.notify_all();
    }
    // The answer, or NoAnswer when none came in time.
    OlaListing Wait(int timeoutMs) {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished; })) {
            return {OlaState::NoAnswer, {}};
        }
        return listing;
    }
    // The subscription's queue when olad accepted it in time, else null.
    std::shared_ptr<OlaFrameQueue> Queue(int timeoutMs) {
        const bool accepted = Wait(timeoutMs).state == OlaState::Running;
        const std::lock_guard lock(mutex);
        return accepted ? queue : nullptr;
    }
};
// libola's callbacks hold their bound arguments by value, so the handlers take it so too.
using ReplyPtr = std::shared_ptr<Reply>;

}  // namespace

struct OlaClient::Worker {
    Worker(OlaAddress a, TickCounter& c) : address(std::move(a)), clock(c) {
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "tavrel-ola");  // told apart in ps and top
            selectServer.Run();
        });
    }
    ~Worker() {
        // From inside the loop: a Terminate that came before Run began would be forgotten.
        selectServer.Execute(
            ola::NewSingleCallback(&selectServer, &ola::io::SelectServer::Terminate));
        thread.join();
        Disconnect();
    }

    // Everything below runs on libola's thread.

    bool Connect() {
        if (client && !closed) return true;
        if (client) Disconnect();
        const int fd = ConnectWithin(address);
        if (fd < 0) {
            state = OlaState::NotRunning;
            return false;
        }
        socket = std::make_unique<ola::network::TCPSocket>(fd);
        client = std::make_unique<ola::client::OlaClient>(socket.get());
        selectServer.AddReadDescriptor(socket.get());
        if (!client->Setup()) {
            Disconnect();
            state = OlaState::NotRunning;
            return false;
        }
        closeHandler = ola::NewSingleCallback(this, &Worker::Closed);
        client->SetCloseHandler(closeHandler);
        client->SetDMXCallback(ola::NewCallback(this, &Worker::Frame));
        state = OlaState::Running;
        return true;
    }

    void Disconnect() {
        // The loop watches a closed socket still: it goes before the socket does.
        if (socket) selectServer.RemoveReadDescriptor(socket.get());
        dropping = true;
        client.reset();  // before its socket
        socket.reset();
        dropping = false;
        // libola leaves a close handler that never ran to its owner.
        delete closeHandler;
        closeHandler = nullptr;
        closed = false;
        Forget();
    }
    // No universe is taken any more.
    void Forget() {
        queues.clear();
        const std::lock_guard lock(heldMutex);
        held.clear();
    }
    void Held(std::uint32_t universe, bool taken) {
        const std::lock_guard lock(heldMutex);
        std::erase(held, universe);
        if (taken) held.push_back(universe);
    }

    void Closed() {
        closeHandler = nullptr;  // a single-use callback deletes itself once run
        if (dropping) return;
        // olad went away. The client is dropped after this callback has returned.
        state = OlaState::Lost;
        closed = true;
        for (auto& [universe, queue] : queues) queue->MarkLost();
        Forget();
        selectServer.Execute(ola::NewSingleCallback(this, &Worker::DropClosed));
    }
    void DropClosed() {
        // A request may have connected again in between; only a closed client is dropped.
        if (closed) Disconnect();
    }

    void Frame(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& buffer) {
        const auto found = queues.find(metadata.universe);
        if (found == queues.end()) return;
        // Stamped here, as it arrives: however late the capture loop takes it.
        found->second->Push(metadata.universe, metadata.priority, clock.Now(), buffer.GetRaw(),
                            buffer.Size());
    }

    // NOLINTNEXTLINE(performance-unnecessary-value-param): bound by value
    void List(ReplyPtr reply) {
        if (!Connect()) return reply->Finish(OlaState::NotRunning);
        client->FetchUniverseList(ola::NewSingleCallback(this, &Worker::Listed, reply));
    }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): bound by value
    void Listed(ReplyPtr reply, const ola::client::Result& result,
                const std::vector<ola::client::OlaUniverse>& universes) {
        // olad's words, for the user: libola's own when the request never reached it.
        if (!result.Success()) return reply->Finish(state, {}, result.Error());
        std::vector<OlaUniverseInfo> listed;
        listed.reserve(universes.size());
        for (const auto& universe : universes) {
            listed.push_back({universe.Id(), universe.Name(),
                              universe.MergeMode() == ola::client::OlaUniverse::MERGE_LTP});
        }
        std::sort(listed.begin(), listed.end(),
                  [](const auto& a, const auto& b) { return a.id < b.id; });
        reply->Finish(OlaState::Running, std::move(listed));
    }

    // NOLINTNEXTLINE(performance-unnecessary-value-param): bound by value
    void Subscribe(ReplyPtr reply, std::uint32_t universe, std::size_t capacity) {
        if (!Connect()) return reply->Finish(OlaState::NotRunning);
        auto& queue = queues[universe];
        if (!queue) queue = std::make_shared<OlaFrameQueue>(capacity);
        // Taken before the request, so that the first frames olad sends are not turned away.
        queue->Clear();
        {
            const std::lock_guard lock(reply->mutex);
            reply->queue = queue;
        }
        client->RegisterUniverse(
            universe, ola::client::REGISTER,
            ola::NewSingleCallback(this, &Worker::Subscribed, reply, universe));
    }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): bound by value
    void Subscribed(ReplyPtr reply, std::uint32_t universe, const ola::client::Result& result) {
        // Refused: its frames are not wanted; gone meanwhile: nothing is held any more.
        const bool taken = result.Success() && queues.contains(universe);
        if (!taken) queues.erase(universe);
        Held(universe, taken);
        reply->Finish(taken ? OlaState::Running : OlaState::NoAnswer);
    }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): bound by value
    void Unsubscribe(ReplyPtr reply, std::uint32_t universe) {
        if (queues.erase(universe) == 0 || !client) return reply->Finish(state);
        Held(universe, false);
        client->RegisterUniverse(universe, ola::client::UNREGISTER,
                                 ola::NewSingleCallback(this, &Worker::Done, reply));
    }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): bound by value
    void Done(ReplyPtr reply, const ola::client::Result& result) {
        reply->Finish(result.Success() ? OlaState::Running : OlaState::NoAnswer);
    }

    const OlaAddress address;
    TickCounter& clock;
    ola::io::SelectServer selectServer;
    std::thread thread;
    // libola's thread only.
    std::unique_ptr<ola::network::TCPSocket> socket;
    std::unique_ptr<ola::client::OlaClient> client;
    std::map<std::uint32_t, std::shared_ptr<OlaFrameQueue>> queues;  // the universes taken
    bool closed = false;    // olad closed the connection of `client`
    bool dropping = false;  // `client` is being destroyed
    ola::SingleUseCallback0<void>* closeHandler = nullptr;  // not yet run
    // Read from any thread.
    std::atomic<OlaState> state{OlaState::NotRunning};
    mutable std::mutex heldMutex;
    std::vector<std::uint32_t> held;  // the universes olad accepted, while it is there
};

namespace {
SteadyTickCounter& ArrivalClock() {
    static SteadyTickCounter clock;
    return clock;
}
}  // namespace

OlaClient::OlaClient(OlaAddress address, TickCounter* clock, std::size_t queueCapacity)
    : address_(std::move(address)),
      capacity_(queueCapacity),
      worker_(std::make_unique<Worker>(address_, clock != nullptr ? *clock : ArrivalClock())) {}

OlaClient::~OlaClient() = default;

bool OlaClient::Available() {
    return true;
}

OlaListing OlaClient::ListUniverses(int timeoutMs) {
    auto reply = std::make_shared<Reply>();
    worker_->selectServer.Execute(ola::NewSingleCallback(worker_.get(), &Worker::List, reply));
    return reply->Wait(timeoutMs);
}

std::shared_ptr<OlaFrameQueue> OlaClient::Subscribe(std::uint32_t universe, int timeoutMs) {
    auto reply = std::make_shared<Reply>();
    worker_->selectServer.Execute(
        ola::NewSingleCallback(worker_.get(), &Worker::Subscribe, reply, universe, capacity_));
    return reply->Queue(timeoutMs);
}

void OlaClient::Unsubscribe(std::uint32_t universe, int timeoutMs) {
    auto reply = std::make_shared<Reply>();
    worker_->selectServer.Execute(
        ola::NewSingleCallback(worker_.get(), &Worker::Unsubscribe, reply, universe));
    reply->Wait(timeoutMs);
}

bool OlaClient::Holds(std::uint32_t universe) const {
    const std::lock_guard lock(worker_->heldMutex);
    return std::find(worker_->held.begin(), worker_->held.end(), universe) != worker_->held.end();
}

std::size_t OlaClient::HeldCount() const {
    const std::lock_guard lock(worker_->heldMutex);
    return worker_->held.size();
}

OlaState OlaClient::State() const {
    return worker_->state;
}

}  // namespace tavrel
