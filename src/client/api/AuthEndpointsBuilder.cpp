/*
 * Adapts the query cache's endpoint calls to the callback shape the sign-in operations expect.
 * Each AuthEndpoints member starts one cache endpoint with its arguments. It wraps the caller's
 * reply in toCallReply, which turns the cache's ApiResult into a session CallResult.
 */
#include "api/AuthEndpointsBuilder.h"

#include "api/ChatEndpoints.h"
#include "api/QueryCache.h"

namespace vantu::api {

namespace {

ResultCallback toCallReply(session::CallReply reply)
{
    // When there is an error, its body and HTTP status are reported; otherwise errorBody is null
    // and the status comes from the result's meta. A null reply is skipped, so the request still
    // runs with no listener.
    return [reply = std::move(reply)](const ApiResult &result) {
        session::CallResult call;
        call.ok = result.ok();
        call.data = result.data;
        call.errorBody = result.error ? result.error->data : QJsonValue(QJsonValue::Null);
        call.httpStatus = result.error ? result.error->httpStatus : result.meta.httpStatus;
        if (reply)
            reply(call);
    };
}

} // namespace

session::AuthEndpoints makeAuthEndpoints(QueryCache &cache)
{
    session::AuthEndpoints endpoints;
    endpoints.getMeForced = [&cache](session::CallReply reply) {
        // Only getMe passes true here; the two OTP mutations pass false.
        cache.startEndpoint(endpoints::GET_ME, {}, true, &cache, toCallReply(std::move(reply)));
    };
    endpoints.sendLoginOtp = [&cache](const QString &email, session::CallReply reply) {
        cache.startEndpoint(endpoints::SEND_LOGIN_OTP, {{QStringLiteral("email"), email}}, false, &cache,
                            toCallReply(std::move(reply)));
    };
    endpoints.verifyLoginOtp = [&cache](const QString &email, const QString &otp, session::CallReply reply) {
        cache.startEndpoint(endpoints::VERIFY_LOGIN_OTP,
                            {{QStringLiteral("email"), email}, {QStringLiteral("otp"), otp}}, false, &cache,
                            toCallReply(std::move(reply)));
    };
    return endpoints;
}

} // namespace vantu::api
