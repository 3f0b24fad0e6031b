#pragma once

#include "update/UpdateServer.h"

#include <QNetworkRequest>

namespace kestrel::update {

/// A request to the update server: its TLS settings and timeout, the agent name, no compression
/// (so that the content length is the length of what is stored) and no caching.
inline QNetworkRequest updateRequest(const UpdateServer &server, const QUrl &url, const char *agent)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(server.tls);
    request.setTransferTimeout(static_cast<int>(server.transferTimeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(agent));
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

} // namespace kestrel::update
