#pragma once
// Plain HTTP GET of a URL into a file (the maker's web server: the remote
// backup service's address and the suggestions), and where that server is.
#include <QObject>
#include <QString>

#include <functional>

namespace remote {

// The maker's web server: SALUBRITATE_WEB when set (for example
// http://127.0.0.1:8088), else the machine setting WEBSERVER, else
// kDefaultWebServer. No trailing "/".
extern const char kDefaultWebServer[];
QString WebServerUrl();

// The largest body taken (the address file and the suggestions' answer are a
// few bytes).
constexpr qint64 kMaxHttpBody = 1 << 20;

// Result codes: 0 the body was saved to `file`; 1 `file` cannot be created;
// 2 the connection or the URL cannot be opened, the answer is not 200, the
// redirects do not end, or the body passes kMaxHttpBody (the file is then
// removed). No cache, the system's proxy configuration, agent "Sugestii",
// the body streamed into the file as it arrives.
void HttpGetToFileAsync(const QString& url, const QString& file, QObject* context, std::function<void(int)> done);
// The same, waiting for the answer while the event loop runs.
int HttpGetToFile(const QString& url, const QString& file);

}  // namespace remote
