#pragma once

#include "session/AuthOperations.h"

namespace vantu::api {

class QueryCache;

// The sign-in operations' endpoints, run through the query cache: getMe with a forced refetch,
// sendLoginOtp and verifyLoginOtp. The cache must outlive the operations.
session::AuthEndpoints makeAuthEndpoints(QueryCache &cache);

} // namespace vantu::api
