// A TCP relay that plays a slow link between a client and a server on loopback: every byte waits out
// half the round-trip time in each direction, and each direction passes at most the given rate (all
// connections share the link, as they share a branch office's line). Optionally the link breaks once:
// the connection that carries the server's byte number N is cut there.
//   throttled_relay <listen port> <server port> <Mbit/s> <round trip ms> [--break-after <bytes>]
// It runs until it is killed. Linux only, like the other benchmarks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double gBytesPerSecond = 0;
Clock::duration gOneWay{};
long long gBreakAfter = -1; // server bytes after which the link breaks once; -1: never
std::atomic<long long> gServerBytes{0};
std::atomic<bool> gBroken{false};

// One direction of the shared link: when it is next free to carry a byte.
struct Line
{
    std::mutex lock;
    Clock::time_point freeAt = Clock::now();

    // Waits until count bytes have passed the line at its rate.
    void pass(size_t count)
    {
        Clock::time_point done;
        {
            std::lock_guard<std::mutex> hold(lock);
            const Clock::time_point now = Clock::now();
            if (freeAt < now)
                freeAt = now;
            freeAt += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(count) / gBytesPerSecond));
            done = freeAt;
        }
        std::this_thread::sleep_until(done);
    }
};

Line gDown; // server to client
Line gUp;   // client to server

struct Piece
{
    Clock::time_point due; // when it has crossed the line's delay
    std::string bytes;
};

// Carries one direction of one connection: a reader stamps what arrives, a writer hands it on once
// the delay has passed and the line has room. The link holds no more than it carries in one delay
// (as a real line does), so a sender cannot run far ahead of what arrives. The break is counted on
// what reached the client.
void pump(int from, int to, Line &line, bool fromServer)
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> queue;
    size_t queued = 0;
    const size_t capacity = std::max<size_t>(
        256 * 1024, size_t(gBytesPerSecond * std::chrono::duration<double>(gOneWay).count()));
    bool ended = false;   // the reader is done
    bool stopped = false; // the writer is done: the connection broke
    const auto stop = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopped = true;
        }
        changed.notify_all();
    };
    std::thread writer([&] {
        for (;;) {
            Piece piece;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return ended || !queue.empty(); });
                if (queue.empty())
                    break;
                piece = std::move(queue.front());
                queue.pop_front();
                queued -= piece.bytes.size();
            }
            changed.notify_all();
            std::this_thread::sleep_until(piece.due);
            line.pass(piece.bytes.size());
            bool cut = false;
            if (fromServer && gBreakAfter >= 0 && !gBroken) {
                const long long before = gServerBytes.fetch_add((long long)piece.bytes.size());
                if (before + (long long)piece.bytes.size() > gBreakAfter && !gBroken.exchange(true)) {
                    piece.bytes.resize(size_t(std::max(0LL, gBreakAfter - before)));
                    cut = true;
                }
            }
            size_t sent = 0;
            while (sent < piece.bytes.size()) {
                const ssize_t n =
                    ::send(to, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    ::shutdown(from, SHUT_RDWR);
                    stop();
                    return;
                }
                sent += size_t(n);
            }
            if (cut) {
                // The link breaks: both ends see the connection end.
                ::shutdown(from, SHUT_RDWR);
                ::shutdown(to, SHUT_RDWR);
                stop();
                return;
            }
        }
        ::shutdown(to, SHUT_WR);
    });
    std::string buffer(16 * 1024, '\0');
    for (;;) {
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        {
            std::unique_lock<std::mutex> hold(lock);
            queue.push_back(Piece{Clock::now() + gOneWay, buffer.substr(0, size_t(n))});
            queued += size_t(n);
            changed.notify_all();
            changed.wait(hold, [&] { return queued < capacity || stopped; });
            if (stopped)
                break;
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
    }
    changed.notify_all();
    writer.join();
}

void serve(int client, int serverPort)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(serverPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(client);
        ::close(server);
        return;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::thread up([=] { pump(client, server, gUp, false); });
    pump(server, client, gDown, true);
    up.join();
    ::close(client);
    ::close(server);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5 && !(argc == 7 && std::strcmp(argv[5], "--break-after") == 0)) {
        std::fprintf(stderr, "usage: throttled_relay <listen port> <server port> <Mbit/s> <round trip ms> "
                             "[--break-after <bytes>]\n");
        return 2;
    }
    const int listenPort = std::atoi(argv[1]);
    const int serverPort = std::atoi(argv[2]);
    gBytesPerSecond = std::atof(argv[3]) * 1e6 / 8;
    gOneWay = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(std::atoi(argv[4])) / 2);
    if (argc == 7)
        gBreakAfter = std::atoll(argv[6]);
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("throttled_relay");
        return 1;
    }
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        std::thread(serve, client, serverPort).detach();
    }
}
