/*
 * Builds the query for a location and turns its answer into a Batch. interpret() sorts by status,
 * then by content type, and parses what passes both. The Batch's flag tells whether the whole
 * refresh should end, its instant how long to send nothing. The methods are const and the protocol
 * is shared, so interpret() can run on a worker thread while its owner goes on.
 */
#include "service/fulfilment.h"

#include "model/variant.h"
#include "service/shopaddress.h"
#include "service/storeapi.h"

#include <QUrlQuery>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// A case-sensitive search within the value: "application/json; charset=utf-8" passes, a missing
// header does not.
bool isJson(const Http::Head &head)
{
    return head.header("Content-Type").contains("json");
}

} // namespace

namespace StoreAPI {

QUrl requestUrl(const QUrl &shop, const QString &location, const Catalogue &catalogue)
{
    // withPath() drops the base's trailing slashes and its query: "/x/" and "/y" join as "/x/y".
    QUrl url = ShopAddress::withPath(shop, catalogue.fulfilmentPath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fae"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("pl"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("mt"), QStringLiteral("regular"));
    query.addQueryItem(QStringLiteral("location"), location);
    const std::vector<Variant> &variants = catalogue.variants;
    for (std::size_t i = 0; i < variants.size(); ++i)
        query.addQueryItem(QStringLiteral("parts.%1").arg(i), variants[i].id);
    url.setQuery(query);
    return url;
}

} // namespace StoreAPI

// The scope is made from the member, as the parameter has been moved from by then; this needs
// m_catalogue declared before m_scope.
FulfilmentProtocol::FulfilmentProtocol(Catalogue catalogue)
    : m_catalogue(std::move(catalogue)), m_scope(m_catalogue)
{
}

QNetworkRequest FulfilmentProtocol::request(const QUrl &shop, const QString &location) const
{
    QNetworkRequest request(StoreAPI::requestUrl(shop, location, m_catalogue));
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) "
                                       "AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15");
    request.setRawHeader("Accept-Language", "de-DE,de;q=0.9");
    return request;
}

bool FulfilmentProtocol::readsBody(const Http::Head &head) const
{
    // Must accept the same answers that interpret() parses, since the body of any other is not
    // kept.
    return head.status == 200 && isJson(head);
}

Batch FulfilmentProtocol::interpret(const Http::Answer &answer) const
{
    const int code = answer.head.status;
    const Instant at = answer.at;
    const auto failure = [&](QueryFailure::Kind kind) {
        QueryFailure made = Http::failureAt(answer.url, kind);
        made.status = code;
        return made;
    };
    const auto wait = [&] { return Http::retryAfter(answer.head.header("Retry-After"), at); };
    // The seconds count from the answer's arrival, rounded: 90.4 becomes 90. Http::retryAfter()
    // caps the wait at an hour, so the int cannot overflow.
    const auto refused = [&](const std::optional<Instant> &notBefore) {
        QueryFailure refusal = failure(QueryFailure::Kind::refused);
        if (notBefore)
            refusal.retryAfter =
                int(std::lround(Instants::toSeconds(*notBefore) - Instants::toSeconds(at)));
        return refusal;
    };
    // Retry-After counts for 429 alone here: with "120" the Batch carries the instant two minutes
    // after `at` and the failure 120 seconds. 403 and 404 end the refresh without a wait.
    if (code == 403 || code == 404 || code == 429) {
        const std::optional<Instant> notBefore = code == 429 ? wait() : std::nullopt;
        return Batch{{}, true, notBefore, refused(notBefore)};
    }
    if (code == 503) {
        const std::optional<Instant> notBefore = wait();
        return Batch{{}, false, notBefore, refused(notBefore)};
    }
    if (code != 200)
        return Batch{{}, false, std::nullopt, failure(QueryFailure::Kind::httpStatus)};
    // Ends the refresh like a refusal. The body was dropped, so the header's value is the detail
    // to show.
    if (!isJson(answer.head)) {
        QueryFailure notJson = failure(QueryFailure::Kind::notJson);
        notJson.detail = QStringLiteral("Content-Type: ") +
                         QString::fromLatin1(answer.head.header("Content-Type"));
        return Batch{{}, true, std::nullopt, notJson};
    }

    ParseResult parsed = StoreAPI::parse(answer.body, at, m_scope);
    if (parsed.ok())
        return Batch{std::move(parsed.readings), false};
    // Broken JSON under a JSON header is notJson as well, but fails this query alone. Well-formed
    // JSON that parse() rejects is an unexpectedAnswer.
    QueryFailure unparsed = failure(parsed.syntaxError ? QueryFailure::Kind::notJson
                                                       : QueryFailure::Kind::unexpectedAnswer);
    if (parsed.syntaxError)
        unparsed.detail = parsed.syntaxError->errorString();
    return Batch{{}, false, std::nullopt, unparsed};
}

std::shared_ptr<const ShopProtocol> ShopProtocol::standard()
{
    // Built on first use, which C++ makes thread-safe, then shared by every caller.
    static const std::shared_ptr<const ShopProtocol> fulfilment =
        std::make_shared<const FulfilmentProtocol>();
    return fulfilment;
}
