#include "launcher/account/service_connection.hpp"

#include "base/secret_bytes.hpp"
#include "launcher/support/wiping_allocation.hpp"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <limits>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace moonvale {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait for socket activity while a transfer runs.
constexpr std::chrono::milliseconds POLL_SLICE{250};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
// The strings of a header list (one may carry the ticket) are overwritten
// before curl frees them.
struct SlistDeleter {
    void operator()(curl_slist* list) const {
        for (curl_slist* item = list; item != nullptr; item = item->next) {
            if (item->data != nullptr) {
                OPENSSL_cleanse(item->data, std::strlen(item->data));
            }
        }
        curl_slist_free_all(list);
    }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init is not thread-safe in every libcurl build; run it once.
// OpenSSL is initialised first without its configuration step, which makes
// libcurl's later request to load openssl.cnf (from OPENSSL_CONF or a folder
// compiled into OpenSSL, either of which may name a module to load) a no-op.
// Every block libcurl releases is overwritten first.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc, wiping_strdup,
                             wiping_calloc);
    });
}

// The first certificate of the PEM text, written out again as PEM on its
// own, or nullopt when the text holds none. Only this goes to the TLS layer,
// so whatever else the text holds is never trusted.
std::optional<std::string> first_certificate_pem(std::string_view pem) {
    if (pem.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    std::unique_ptr<BIO, BioDeleter> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::unique_ptr<BIO, BioDeleter> out(BIO_new(BIO_s_mem()));
    if (!in || !out) {
        return std::nullopt;
    }
    std::unique_ptr<X509, X509Deleter> certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!certificate || PEM_write_bio_X509(out.get(), certificate.get()) != 1) {
        return std::nullopt;
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    if (length <= 0 || data == nullptr) {
        return std::nullopt;
    }
    return std::string(data, static_cast<std::size_t>(length));
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace

namespace {

// The curl handles and the state of the current transfer. Shared by the
// connection and the body of its latest response, so a body that outlives
// its connection stays safe to read and to drop.
class Transfer : public std::enable_shared_from_this<Transfer> {
  public:
    // config.ca_pem holds exactly the one certificate to trust.
    Transfer(ServiceConfig config, EasyHandle easy, MultiHandle multi)
        : m_config(std::move(config)), m_easy(std::move(easy)), m_multi(std::move(multi)) {}

    ~Transfer() { finish_transfer(); }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    std::expected<Response, TransportFailure> request(HttpMethod method, std::string_view path,
                                                      std::span<const HttpHeader> headers,
                                                      std::optional<std::string_view> body);

    std::expected<std::size_t, BodyReadError> read(std::span<std::uint8_t> buffer);

    [[nodiscard]] const ServiceConfig& config() const { return m_config; }

    // Takes the easy handle out of the multi handle: a finished transfer
    // leaves its connection in the pool, an unfinished one closes it. The
    // request body and headers and the body bytes held are overwritten.
    void finish_transfer();

    // Ends the multi handle, which closes the connections in its pool, and
    // takes a new one.
    void close_kept_connections() {
        finish_transfer();
        if (MultiHandle fresh(curl_multi_init()); fresh) {
            m_multi = std::move(fresh);
        }
    }

  private:
    bool configure(HttpMethod method, std::string_view path, std::span<const HttpHeader> headers,
                   std::optional<std::string_view> body);
    // One round of socket work: perform, collect completion, and wait up to a
    // slice for socket activity unless the round already brought the caller
    // something (the head, body bytes, the end, a pause). Returns false when
    // the multi interface itself failed.
    bool pump(std::chrono::milliseconds wait);
    bool tcp_connect_overdue() const;

    static int on_debug(CURL* easy, curl_infotype type, char* data, std::size_t size, void* self);
    static int on_socket(void* self, curl_socket_t socket, curlsocktype purpose);
    static CURLcode on_tls_context(CURL* easy, void* context, void* self);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);

    ServiceConfig m_config;
    EasyHandle m_easy;
    MultiHandle m_multi;

    // State of the current transfer.
    HeaderList m_request_headers;
    std::string m_request_body;
    bool m_attached = false;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    bool m_head_complete = false;
    bool m_paused = false;
    bool m_sending = false;
    std::vector<HttpHeader> m_response_headers;
    // Body bytes taken from curl and not yet read. The transfer is paused
    // once m_pending_limit of them wait, the size of the caller's latest
    // read, so no more than that plus one transfer chunk is ever held.
    std::vector<char> m_pending;
    std::size_t m_pending_offset = 0;
    std::size_t m_pending_limit = 0;
    // When the first socket for the TCP connection was made, i.e. when name
    // resolution had ended; the connect bound runs from here.
    std::optional<Clock::time_point> m_connect_started;
};

class CurlResponseBody final : public ResponseBody {
  public:
    explicit CurlResponseBody(std::shared_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
    ~CurlResponseBody() override { m_transfer->finish_transfer(); }
    CurlResponseBody(const CurlResponseBody&) = delete;
    CurlResponseBody& operator=(const CurlResponseBody&) = delete;

    std::expected<std::size_t, BodyReadError> read(std::span<std::uint8_t> buffer) override {
        return m_transfer->read(buffer);
    }

  private:
    std::shared_ptr<Transfer> m_transfer;
};

bool Transfer::configure(HttpMethod method, std::string_view path, std::span<const HttpHeader> headers,
                         std::optional<std::string_view> body) {
    CURL* easy = m_easy.get();
    curl_easy_reset(easy);

    const std::string url = m_config.base_url + "/" + std::string(path);
    curl_blob ca{};
    ca.data = m_config.ca_pem.data();
    ca.len = m_config.ca_pem.size();
    ca.flags = CURL_BLOB_COPY;

    m_request_headers.reset();
    // Each line is built in one buffer of its final size, so the only copies
    // of a header value (the ticket) are the ones wiped below.
    std::vector<std::string> lines;
    lines.reserve(headers.size() + 1);
    for (const auto& header : headers) {
        std::string& line = lines.emplace_back();
        line.reserve(header.name.size() + 2 + header.value.size());
        line.append(header.name).append(": ").append(header.value);
    }
    // An empty "Expect:" keeps curl from adding "Expect: 100-continue" to
    // larger bodies; the request carries no header of the launcher's own.
    lines.emplace_back("Expect:");
    bool listed = true;
    for (auto& line : lines) {
        curl_slist* grown = listed ? curl_slist_append(m_request_headers.get(), line.c_str()) : nullptr;
        if (grown == nullptr) {
            listed = false;
        } else {
            static_cast<void>(m_request_headers.release());
            m_request_headers.reset(grown);
        }
        wipe_secret(line);
    }
    if (!listed) {
        return false;
    }

    const auto whole_call_ms = static_cast<long>(m_config.whole_call.count());
    bool ok = true;
    const auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    // Trust exactly the game CA: the blob replaces the default CA file, and
    // the default CA folder is switched off explicitly.
    set(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca));
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    // The service speaks HTTP/1.1; ALPN offers nothing else.
    set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // No TLS secret is ever handed to a key log (curl opens one when
    // SSLKEYLOGFILE is set).
    set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::on_tls_context));
    set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this));
    // The whole call, name resolution included, is bounded by curl; the TCP
    // connect alone is bounded by tcp_connect_overdue, since curl's connect
    // time-out would also cover name resolution and the TLS handshake.
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, whole_call_ms));
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, whole_call_ms));
    // A transfer given up while the resolver thread still waits for an
    // answer leaves that thread behind instead of waiting for it.
    set(curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Transfer::on_socket));
    set(curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip"));
    set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    // The debug stream is the one place libcurl tells that the first bytes
    // went out, i.e. that a TCP connection stands; nothing is printed.
    set(curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Transfer::on_debug));
    set(curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_request_headers.get()));
    if (method == HttpMethod::Post) {
        m_request_body.assign(body.value_or(std::string_view{}));
        set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
        set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_request_body.data()));
        set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(m_request_body.size())));
    } else {
        set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    }
    return ok;
}

std::expected<Response, TransportFailure> Transfer::request(HttpMethod method, std::string_view path,
                                                            std::span<const HttpHeader> headers,
                                                            std::optional<std::string_view> body) {
    finish_transfer();
    m_done = false;
    m_result = CURLE_OK;
    m_head_complete = false;
    m_paused = false;
    m_sending = false;
    m_connect_started.reset();
    m_response_headers.clear();
    m_pending_limit = 0;

    if (!configure(method, path, headers, body)) {
        return std::unexpected(TransportFailure{});
    }
    if (curl_multi_add_handle(m_multi.get(), m_easy.get()) != CURLM_OK) {
        return std::unexpected(TransportFailure{});
    }
    m_attached = true;

    while (!m_head_complete && !m_done) {
        if (tcp_connect_overdue()) {
            finish_transfer();
            return std::unexpected(TransportFailure{});
        }
        auto wait = POLL_SLICE;
        if (m_connect_started && !m_sending) {
            const auto connect_left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *m_connect_started + m_config.connect - Clock::now());
            if (connect_left.count() >= 0) {
                wait = std::min(wait, connect_left + std::chrono::milliseconds(1));
            }
        }
        if (!pump(wait)) {
            finish_transfer();
            return std::unexpected(TransportFailure{});
        }
    }
    if (!m_head_complete) {
        finish_transfer();
        return std::unexpected(TransportFailure{});
    }

    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    Response response;
    response.status = static_cast<std::uint16_t>(status);
    response.headers = std::move(m_response_headers);
    m_response_headers.clear();
    response.body = std::make_unique<CurlResponseBody>(shared_from_this());
    return response;
}

std::expected<std::size_t, BodyReadError> Transfer::read(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    m_pending_limit = buffer.size();
    while (m_pending_offset == m_pending.size()) {
        m_pending.clear();
        m_pending_offset = 0;
        if (m_done || !m_attached) {
            if (m_result != CURLE_OK || !m_attached) {
                return std::unexpected(BodyReadError{});
            }
            return 0;
        }
        if (m_paused) {
            m_paused = false;
            // Resuming may deliver the held-back data at once, into m_pending.
            if (curl_easy_pause(m_easy.get(), CURLPAUSE_CONT) != CURLE_OK) {
                return std::unexpected(BodyReadError{});
            }
            if (m_pending_offset < m_pending.size()) {
                break;
            }
        }
        if (!pump(POLL_SLICE)) {
            return std::unexpected(BodyReadError{});
        }
    }
    const std::size_t count = std::min(buffer.size(), m_pending.size() - m_pending_offset);
    std::memcpy(buffer.data(), m_pending.data() + m_pending_offset, count);
    m_pending_offset += count;
    return count;
}

bool Transfer::pump(std::chrono::milliseconds wait) {
    const bool had_head = m_head_complete;
    const std::size_t had_unread = m_pending.size() - m_pending_offset;
    int running = 0;
    if (curl_multi_perform(m_multi.get(), &running) != CURLM_OK) {
        return false;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy.get()) {
            m_done = true;
            m_result = message->data.result;
        }
    }
    if (m_done || m_paused || m_head_complete != had_head ||
        m_pending.size() - m_pending_offset > had_unread) {
        return true;
    }
    return curl_multi_poll(m_multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr) == CURLM_OK;
}

bool Transfer::tcp_connect_overdue() const {
    return !m_sending && m_connect_started && Clock::now() - *m_connect_started >= m_config.connect;
}

void Transfer::finish_transfer() {
    if (m_attached) {
        curl_multi_remove_handle(m_multi.get(), m_easy.get());
        m_attached = false;
    }
    wipe_secret(m_request_body);
    m_request_headers.reset();
    wipe_secret(m_pending);
    m_pending_offset = 0;
}

int Transfer::on_socket(void* self, curl_socket_t, curlsocktype purpose) {
    auto& impl = *static_cast<Transfer*>(self);
    if (purpose == CURLSOCKTYPE_IPCXN && !impl.m_connect_started) {
        impl.m_connect_started = Clock::now();
    }
    return CURL_SOCKOPT_OK;
}

CURLcode Transfer::on_tls_context(CURL*, void* context, void*) {
    auto* tls = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_keylog_callback(tls, nullptr);
    // The connection keeps its record buffers instead of freeing and taking
    // them anew for every record: each freed buffer is overwritten, which
    // would cost a second pass over every byte a download brings.
    SSL_CTX_clear_mode(tls, SSL_MODE_RELEASE_BUFFERS);
    return CURLE_OK;
}

int Transfer::on_debug(CURL*, curl_infotype type, char*, std::size_t, void* self) {
    // The first bytes out: a TLS hello (to the service or an HTTPS proxy), a
    // CONNECT to a proxy, or a request on a kept-alive connection.
    if (type == CURLINFO_SSL_DATA_OUT || type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) {
        static_cast<Transfer*>(self)->m_sending = true;
    }
    return 0;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& impl = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        impl.m_response_headers.clear();
    } else if (trim(line).empty()) {
        long status = 0;
        curl_easy_getinfo(impl.m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) {
            impl.m_head_complete = true;
        } else {
            impl.m_response_headers.clear();
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        impl.m_response_headers.push_back(
            HttpHeader{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return length;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& impl = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    if (impl.m_pending.size() - impl.m_pending_offset >= impl.m_pending_limit) {
        impl.m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (impl.m_pending_offset > 0) {
        impl.m_pending.erase(impl.m_pending.begin(),
                             impl.m_pending.begin() + static_cast<std::ptrdiff_t>(impl.m_pending_offset));
        impl.m_pending_offset = 0;
    }
    impl.m_pending.insert(impl.m_pending.end(), data, data + length);
    return length;
}

} // namespace

class ServiceConnection::Impl {
  public:
    explicit Impl(std::shared_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
    Transfer& transfer() const { return *m_transfer; }

  private:
    std::shared_ptr<Transfer> m_transfer;
};

ServiceConnection::ServiceConnection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ServiceConnection::ServiceConnection(ServiceConnection&&) noexcept = default;
ServiceConnection& ServiceConnection::operator=(ServiceConnection&&) noexcept = default;
ServiceConnection::~ServiceConnection() = default;

std::expected<Response, TransportFailure> ServiceConnection::request(HttpMethod method, std::string_view path,
                                                                     std::span<const HttpHeader> headers,
                                                                     std::optional<std::string_view> body) {
    return m_impl->transfer().request(method, path, headers, body);
}

void ServiceConnection::close_kept_connections() {
    m_impl->transfer().close_kept_connections();
}

Result<ServiceConnection> ServiceConnection::open_another() const {
    return build_service_connection(m_impl->transfer().config());
}

Result<ServiceConnection> build_service_connection(const ServiceConfig& config) {
    initialise_curl_once(); // before the certificate is parsed: OpenSSL's first use
    auto trusted = first_certificate_pem(config.ca_pem);
    if (!trusted) {
        return fail(Message::ReleaseVerificationFailed);
    }
    EasyHandle easy(curl_easy_init());
    MultiHandle multi(curl_multi_init());
    if (!easy || !multi) {
        return fail(Message::ReleaseVerificationFailed);
    }
    ServiceConfig own = config;
    own.ca_pem = std::move(*trusted);
    auto transfer = std::make_shared<Transfer>(std::move(own), std::move(easy), std::move(multi));
    return ServiceConnection(std::make_unique<ServiceConnection::Impl>(std::move(transfer)));
}

} // namespace moonvale
