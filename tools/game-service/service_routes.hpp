#pragma once

#include "account_store.hpp"
#include "attempt_limiter.hpp"
#include "download_faults.hpp"
#include "release_data.hpp"
#include "ticket_store.hpp"

#include <httplib.h>

namespace moonvale::tools {

// What the request handlers share. Owned by the serving command; outlives
// the server.
struct GameServiceState {
    AccountStore& accounts;
    TicketStore& tickets;
    AttemptLimiter& attempts;
    const ReleaseData& releases;
    DownloadFaults& faults;
};

// The launcher's protocol:
//   POST /register  200 GameTicket | 400 not a Login or a name/password the
//                   launcher's registration form refuses | 409 name taken
//   POST /session   200 GameTicket | 400 not a Login | 401 wrong name or
//                   password | 429 too many failures for the name lately
//   GET  /releases/<name>  with "Authorization: Bearer <ticket>": 200 the
//                   manifest or file | 206 the part of a file a single
//                   "Range" asks for, with "Content-Range" | 416 a range
//                   past the end of a file | 401 no valid ticket | 400 not
//                   a plain name | 404 not published
//                   (state.faults may break file replies off or answer
//                   ranges otherwise)
// Other methods on these paths get 405, other paths 404. One line per
// request goes to standard error: method, path, status.
void install_routes(httplib::Server& server, GameServiceState& state);

} // namespace moonvale::tools
