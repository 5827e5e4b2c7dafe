/*
 * Bridges libmicrohttpd and the web service. start() opens the daemon and has the loop call run()
 * when its epoll descriptor is readable; MHD_run then calls back into onRequest, which gathers the
 * body in a Request until answer() passes it to the service and queue() gives the reply to the
 * library. An event stream stays in streams_ until the library frees its reply; its connection is
 * suspended in readStream and resumed by wakeStreams. alive_ tells a rerun still waiting in the
 * loop that the server has stopped.
 */
#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "web/event_stream.h"

namespace skarvion::web {

namespace {

// A body sent without a length is read and dropped once it passes the limit, so that the
// refusal can be answered; one that goes on past this much loses its connection instead.
constexpr size_t kMaxDiscardedBytes = 4 * kMaxBodyBytes;

std::string lowerCase(const char* text, size_t size) {
    std::string out(text, size);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, size_t keySize,
                         const char* value, size_t valueSize) {
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    headers->emplace_back(lowerCase(key, keySize), std::string(value ? value : "", valueSize));
    return MHD_YES;
}

MHD_Result collectArgument(void* cls, MHD_ValueKind, const char* key, size_t keySize,
                           const char* value, size_t valueSize) {
    auto* query = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    // The library gives a null value of size 0 for an argument without "=", so "?a" and "?a=" both
    // come out as an empty value.
    query->emplace_back(std::string(key, keySize), std::string(value ? value : "", valueSize));
    return MHD_YES;
}

// On a connected socket getsockname gives the address the client actually reached, even when the
// server listens on 0.0.0.0. A failure gives an empty string, which hostAllowed does not match.
std::string localAddressOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return "";
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET) {
        return "";
    }
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return "";
    return text;
}

// The Content-Length the client announced, or -1 for none that reads.
long long announcedLength(MHD_Connection* connection) {
    const char* value =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!value || !*value) return -1;
    long long length = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        // Past 2^40 the number is far over the body limit already, so the digits left do not
        // matter, and stopping here keeps the multiplication from overflowing.
        if (length > (1LL << 40)) return length;
        length = length * 10 + (*p - '0');
    }
    return length;
}

}  // namespace

// One request on its way in: the body so far.
struct HttpServer::Request {
    std::string body;
    size_t discarded = 0;
    bool tooLarge = false;
};

// An event stream on its connection. The connection is suspended while the stream has
// nothing to send, and woken by wakeStreams once it has.
struct HttpServer::Stream {
    HttpServer* server;
    MHD_Connection* connection;
    EventStream events;
    // Mirrors the library's own state: set right before the connection is suspended and cleared
    // right before it is resumed, so that only a sleeping connection is resumed.
    bool suspended = false;
    bool closing = false;
};

struct ServerCallbacks {
    static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url,
                                const char* method, const char*, const char* uploadData,
                                size_t* uploadSize, void** state) {
        auto* server = static_cast<HttpServer*>(self);
        // The library calls this first with the headers alone, then with the pieces of the body
        // and at last with a size of 0. The Request kept in *state, null at first, ties these
        // calls together.
        if (*state == nullptr) {
            auto* request = new HttpServer::Request;
            *state = request;
            // Refused before a byte of it is read.
            if (announcedLength(connection) > static_cast<long long>(kMaxBodyBytes)) {
                request->tooLarge = true;
                return server->answer(connection, method, url, *request) ? MHD_YES : MHD_NO;
            }
            return MHD_YES;
        }
        auto* request = static_cast<HttpServer::Request*>(*state);
        if (*uploadSize != 0) {
            // A body of exactly 65536 bytes still fits. With 60000 held, a piece of 10000 would
            // make 70000: the body is dropped, tooLarge stays set, and this and later pieces just
            // add to discarded.
            if (!request->tooLarge && request->body.size() + *uploadSize <= kMaxBodyBytes) {
                request->body.append(uploadData, *uploadSize);
            } else {
                request->tooLarge = true;
                request->body.clear();
                request->discarded += *uploadSize;
                if (request->discarded > kMaxDiscardedBytes) return MHD_NO;
            }
            *uploadSize = 0;
            // The size set to 0 tells the library that the whole piece was taken; otherwise it
            // would offer the rest again.
            return MHD_YES;
        }
        return server->answer(connection, method, url, *request) ? MHD_YES : MHD_NO;
    }

    static void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<HttpServer::Request*>(*state);
        *state = nullptr;
    }

    static ssize_t readStream(void* cls, uint64_t, char* out, size_t max) {
        auto* stream = static_cast<HttpServer::Stream*>(cls);
        if (stream->closing) return MHD_CONTENT_READER_END_OF_STREAM;
        size_t n = stream->events.read(out, max);
        if (n > 0) return static_cast<ssize_t>(n);
        // Nothing to say yet: the connection sleeps until wakeStreams finds news for it.
        stream->suspended = true;
        MHD_suspend_connection(stream->connection);
        return 0;
    }

    // Called once the library drops its last reference to the reply. The pointer leaves streams_
    // before the delete, so wakeStreams and stop() do not meet a freed stream.
    static void freeStream(void* cls) {
        auto* stream = static_cast<HttpServer::Stream*>(cls);
        auto& streams = stream->server->streams_;
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        delete stream;
    }
};

HttpServer::HttpServer(EventLoop& loop, const Clock& clock, WebService& service, WebApi& api)
    : loop_(loop), clock_(clock), service_(service), api_(api) {}

// Must finish before the members go, because stopping the daemon calls freeStream for open
// streams, which still changes streams_.
HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(const std::string& address, uint16_t port, std::string& error) {
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    bind.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bind.sin_addr) != 1) {
        error = "\"" + address + "\" is not an IPv4 address";
        return false;
    }
    errno = 0;
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, port, nullptr, nullptr,
        &ServerCallbacks::onRequest, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&bind),
        MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_NOTIFY_COMPLETED, &ServerCallbacks::onCompleted, this, MHD_OPTION_END);
    if (!daemon_) {
        // Saved before the strings are built, which may change errno. It was cleared before the
        // start, so an older failure is not reported as the cause.
        int cause = errno;
        error = "cannot listen on " + address + ":" + std::to_string(port);
        if (cause != 0) error += std::string(" (") + std::strerror(cause) + ")";
        return false;
    }
    // With port 0 the system picks the port, so the library is asked which one it got.
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = bound ? bound->port : port;
    const MHD_DaemonInfo* poller = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    if (!poller) {
        error = "the HTTP library gives no descriptor to wait on";
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
        return false;
    }
    watch_ = loop_.watchReadable(poller->epoll_fd, [this] { run(); });
    return true;
}

void HttpServer::stop() {
    if (!daemon_) return;
    if (watch_ != 0) loop_.unwatch(watch_);
    watch_ = 0;
    // Suspended connections must be running again before the library may close them; a
    // closing stream ends at its next read.
    for (Stream* stream : streams_) {
        stream->closing = true;
        if (stream->suspended) {
            stream->suspended = false;
            MHD_resume_connection(stream->connection);
        }
    }
    // One run takes the resumed connections back into work; MHD_stop_daemon then closes what is
    // left and must not find a suspended one.
    MHD_run(daemon_);
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    *alive_ = false;
}

void HttpServer::run() {
    if (!daemon_) return;
    MHD_run(daemon_);
    // Work the library has in hand already (bytes read ahead, a connection resumed) does not
    // make its descriptor readable again: it asks for another run at once.
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    // rerunPosted_ keeps at most one rerun waiting, however often the loop or wakeStreams calls
    // run() in the meantime.
    if (!rerunPosted_ && MHD_get_timeout(daemon_, &timeout) == MHD_YES && timeout == 0) {
        rerunPosted_ = true;
        std::weak_ptr<bool> alive = alive_;
        loop_.post([this, alive] {
            // The task may outlive the server: the weak pointer has expired after the destructor
            // and the flag is false after stop(), and both are tested before a member is touched.
            if (!alive.lock() || !*alive.lock()) return;
            rerunPosted_ = false;
            run();
        });
    }
}

unsigned HttpServer::connectionCount() const {
    if (!daemon_) return 0;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info ? info->num_connections : 0;
}

void HttpServer::wakeStreams() {
    for (Stream* stream : streams_) {
        if (stream->suspended && stream->events.hasNews()) {
            stream->suspended = false;
            MHD_resume_connection(stream->connection);
        }
    }
    // Runs after the loop, since the library may call freeStream, which erases from streams_ and
    // would upset the iteration.
    run();
}

bool HttpServer::answer(MHD_Connection* connection, const char* method, const char* path,
                        Request& state) {
    HttpRequest request;
    request.method = method ? method : "";
    request.path = path ? path : "";
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &collectHeader, &request.headers);
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, &collectArgument,
                                &request.query);
    request.localAddress = localAddressOf(connection);
    request.body = std::move(state.body);
    if (state.tooLarge) {
        // One byte past the limit is enough for the service to refuse it.
        request.body.assign(kMaxBodyBytes + 1, ' ');
    }
    return queue(connection, service_.handle(request));
}

bool HttpServer::queue(MHD_Connection* connection, const HttpResponse& response) {
    MHD_Response* reply;
    Stream* stream = nullptr;
    if (response.eventStream && response.status == 200) {
        stream = new Stream{this, connection, EventStream(api_, clock_)};
        reply = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024,
                                                  &ServerCallbacks::readStream, stream,
                                                  &ServerCallbacks::freeStream);
    } else {
        // The library keeps its own copy, because the response is a temporary of answer() and is
        // gone before the bytes are sent.
        reply = MHD_create_response_from_buffer(
            response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
    }
    if (!reply) {
        // No reply was made, so freeStream will not be called and the stream is still ours; past
        // this point the library's reply owns it.
        delete stream;
        return false;
    }
    if (stream) streams_.push_back(stream);
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    for (const auto& [name, value] : response.headers) {
        MHD_add_response_header(reply, name.c_str(), value.c_str());
    }
    MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
    // This gives up our reference alone. A queued reply lives on until the library is done with
    // it; if queueing failed, this was the last reference and freeStream deletes the stream right
    // here.
    MHD_destroy_response(reply);
    return queued == MHD_YES;
}

}  // namespace skarvion::web
