#include "signon/network/qt_token_transport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <memory>

namespace kestrine {

namespace {

// An answer larger than this is no token.
constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

// An empty path and a file that cannot be opened both give empty bytes, which the certificate and
// key readers turn into an empty list or a null key.
QByteArray ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reads at most 1 MiB; the rest of a longer file is ignored.
    return file.read(1024 * 1024);
}

// The key file does not have to say its algorithm: the first one under which the PEM text parses
// wins, and a null key means that none did.
QSslKey ReadKey(const std::string& path) {
    const QByteArray pem = ReadFile(path);
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) {
            return key;
        }
    }
    return {};
}

// The "Name: value" lines of the header text as request headers.
void SetHeaders(QNetworkRequest& request, const std::string& header) {
    const QList<QByteArray> lines = QByteArray::fromStdString(header).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        // Splits at the first colon, so "Host: a:80" gives "Host" and "a:80". A line without a
        // colon, or with nothing before it, is skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            request.setRawHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
    }
}

QSslConfiguration SslConfiguration(const TTokenPost& post) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!post.CAFile.empty()) {
        ssl.addCaCertificates(QString::fromStdString(post.CAFile), QSsl::Pem);
    }
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(ReadFile(post.ClientCertificate), QSsl::Pem);
    const QSslKey key = ReadKey(post.PrivateKey);
    // The certificate and key are set only as a pair; if either is missing, the default
    // configuration's client identity stays.
    if (!certificates.isEmpty() && !key.isNull()) {
        ssl.setLocalCertificateChain(certificates);
        ssl.setPrivateKey(key);
    }
    return ssl;
}

// Runs the post to its end and gives the answer's bytes, or "" for any failure.
std::string RunPost(const TTokenPost& post) {
    const QUrl url(QString::fromStdString(post.Endpoint));
    // The token travels only over a verified TLS connection.
    if (!url.isValid() || url.scheme().compare("https", Qt::CaseInsensitive) != 0) {
        return "";
    }
    QNetworkRequest request(url);
    SetHeaders(request, post.Header);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setSslConfiguration(SslConfiguration(post));
    const int limitMs = (post.TimeLimitSeconds > 0 ? post.TimeLimitSeconds : 30) * 1000;
    request.setTransferTimeout(limitMs);

    QNetworkAccessManager manager;
    manager.setCache(nullptr);
    QNetworkReply* reply = manager.post(request, QByteArray::fromStdString(post.Body));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received) {
        if (received > kMaxAnswerBytes) {
            reply->abort();
        }
    });
    // The transfer time-out counts only silence; the whole exchange has the same limit.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(limitMs);
    if (!reply->isFinished()) {
        loop.exec();
    }
    deadline.stop();

    std::string answer;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        answer = reply->readAll().toStdString();
    }
    const std::string contentType = reply->rawHeader("Content-Type").toStdString();
    delete reply;
    return IsTokenAnswer(contentType, answer) ? answer : std::string();
}

// text/xml, application/xml or application/...+xml, parameters aside.
bool IsXmlMediaType(const std::string& contentType) {
    const QString type = QString::fromStdString(contentType).section(';', 0, 0).trimmed().toLower();
    return type == "text/xml" || type == "application/xml" ||
           (type.startsWith("application/") && type.endsWith("+xml"));
}

}  // namespace

bool IsXmlDocument(const std::string& text) {
    return !XmlRootName(text).empty();
}

std::string XmlRootName(const std::string& text) {
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    QString root;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && root.isEmpty()) {
            root = xml.name().toString();
        }
    }
    return xml.hasError() ? std::string() : root.toStdString();
}

bool IsTokenAnswer(const std::string& contentType, const std::string& body) {
    if (!contentType.empty() && !IsXmlMediaType(contentType)) {
        return false;
    }
    // A sign-in page is no token, however well-formed.
    const std::string root = XmlRootName(body);
    return !root.empty() && QString::fromStdString(root).compare("html", Qt::CaseInsensitive) != 0;
}

std::string TQtTokenTransport::Post(const TTokenPost& post) {
    std::unique_ptr<QCoreApplication> ownApplication;
    if (QCoreApplication::instance() == nullptr) {
        // QCoreApplication keeps references to argc and argv, so they are static and outlive it.
        static int argc = 1;
        static char name[] = "kestrine";
        static char* argv[] = {name, nullptr};
        ownApplication = std::make_unique<QCoreApplication>(argc, argv);
    }
    return RunPost(post);
}

void InstallQtTokenTransport() {
    static TQtTokenTransport transport;
    SetTokenTransport(&transport);
}

}  // namespace kestrine
