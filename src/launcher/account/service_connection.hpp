#pragma once

#include "launcher/records/result.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moonvale {

// How a job reaches the game service. The launcher builds it from the build
// settings (default_service_config); tests point it at their own loopback
// server and may shorten the time-outs.
struct ServiceConfig {
    std::string base_url; // https origin, no trailing slash
    std::string ca_pem;   // its first certificate is the only trust anchor
    std::chrono::milliseconds whole_call{std::chrono::seconds(120)};
    std::chrono::milliseconds connect{std::chrono::seconds(8)};
};

struct HttpHeader {
    std::string name;
    std::string value;
};

enum class HttpMethod { Get, Post };

// A response head has not arrived: name resolution, connect, TLS, time-out or
// a peer that speaks no HTTP. Carries no text of its own.
struct TransportFailure {};

// A body read failed after the head had arrived (connection lost, whole-call
// time-out, corrupt content coding).
struct BodyReadError {};

// The decoded body of one response, read by the caller in chunks.
class ResponseBody {
  public:
    virtual ~ResponseBody() = default;
    // Reads up to buffer.size() bytes; 0 means the body has ended. The body
    // is taken from the network only as far as the latest read asks for,
    // plus at most one transfer chunk (CURL_MAX_WRITE_SIZE).
    [[nodiscard]] virtual std::expected<std::size_t, BodyReadError> read(std::span<std::uint8_t> buffer) = 0;
};

struct Response {
    std::uint16_t status = 0;
    std::vector<HttpHeader> headers;
    std::unique_ptr<ResponseBody> body; // never null
};

// The configured HTTPS client of one job: trusts only the game CA (the first
// certificate of ca_pem), HTTPS only, TLS 1.2 and 1.3, HTTP/1.1, no
// redirects, every status a response, no TLS secret ever handed to a key
// log. The whole-call time-out runs from the start, name resolution
// included; the connect time-out from the end of name resolution to the
// established TCP connection. Owned by one job and used by one thread at a
// time (the job's worker, or a thread it owns and waits for); requests run
// one at a time and share the connection pool. A Response's body must be
// read or dropped before the next request.
class ServiceConnection {
  public:
    class Impl;
    explicit ServiceConnection(std::unique_ptr<Impl> impl);
    ServiceConnection(ServiceConnection&&) noexcept;
    ServiceConnection& operator=(ServiceConnection&&) noexcept;
    ~ServiceConnection();

    // path is relative to the base URL ("session", "releases/..."); headers
    // are added to the client's defaults; a body is sent with Content-Length.
    [[nodiscard]] std::expected<Response, TransportFailure> request(HttpMethod method, std::string_view path,
                                                                    std::span<const HttpHeader> headers,
                                                                    std::optional<std::string_view> body);

    // A connection of its own (handles and pool) with the same settings, for
    // requests that run at the same time as this one's, on another thread.
    // Sends nothing; fails as build_service_connection does.
    [[nodiscard]] Result<ServiceConnection> open_another() const;

    // Closes the connections kept open for later requests, so that a
    // service that serves only a few connections at a time can serve
    // another of the client's; the next request opens a new one. No
    // response body may be open.
    void close_kept_connections();

  private:
    std::unique_ptr<Impl> m_impl;
};

// Fails with Message::ReleaseVerificationFailed when the CA PEM holds no
// parsable certificate. Sends nothing.
[[nodiscard]] Result<ServiceConnection> build_service_connection(const ServiceConfig& config);

} // namespace moonvale
