/*
 * Works out the web server's address and downloads a URL into a file under a size cap and a
 * transfer timeout. The asynchronous form writes pieces as they arrive and reports a result code
 * to a callback; the blocking form runs a local event loop around it. The two reply handlers share
 * the open file and an over-limit flag.
 */
#include "http_get.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

#include "settings.h"

namespace remote {

const char kDefaultWebServer[] = "http://www.tomvera.ro";

QString WebServerUrl() {
  QString url = qEnvironmentVariable("SALUBRITATE_WEB").trimmed();
  // A value of blanks only counts as unset and falls through to the next source.
  if (url.isEmpty()) url = core::ReadMachineSetting(QStringLiteral("WEBSERVER")).trimmed();
  if (url.isEmpty()) url = QString::fromLatin1(kDefaultWebServer);
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

void HttpGetToFileAsync(const QString& url, const QString& file, QObject* context, std::function<void(int)> done) {
  auto out = std::make_shared<QFile>(file);
  if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // Here the callback runs before this function returns; HttpGetToFile has to allow for that.
    done(1);
    return;
  }
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  auto* manager = new QNetworkAccessManager(context);
  manager->setCache(nullptr);
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Sugestii"));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setTransferTimeout(60000);
  QNetworkReply* reply = manager->get(request);
  auto tooLarge = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, out, tooLarge] {
    const QByteArray piece = reply->readAll();
    if (*tooLarge) return;
    // The cap is tested before writing: a body of exactly 1048576 bytes passes, one byte more
    // stops the transfer.
    if (out->size() + piece.size() > kMaxHttpBody || out->write(piece) != piece.size()) {
      *tooLarge = true;
      // The flag is set first because abort() leads to finished, whose handler reads it.
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, manager, [reply, manager, out, tooLarge, done] {
    const QByteArray rest = reply->readAll();
    bool ok = !*tooLarge && reply->error() == QNetworkReply::NoError &&
              reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (ok && !rest.isEmpty()) ok = out->size() + rest.size() <= kMaxHttpBody && out->write(rest) == rest.size();
    // flush() stands on the left so that it runs even when ok is already false.
    ok = out->flush() && ok;
    out->close();
    if (!ok) QFile::remove(out->fileName());
    reply->deleteLater();
    manager->deleteLater();
    done(ok ? 0 : 2);
  });
}

int HttpGetToFile(const QString& url, const QString& file) {
  QEventLoop loop;
  int code = -1;
  HttpGetToFileAsync(url, file, &loop, [&](int c) {
    code = c;
    loop.quit();
  });
  // If the callback has already run, quit() came before exec() and would be lost, leaving the loop
  // waiting forever.
  if (code < 0) loop.exec();
  return code;
}

}  // namespace remote
