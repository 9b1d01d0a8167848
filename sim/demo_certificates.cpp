/*
 * Makes X.509 certificates and private keys with OpenSSL and stores them as PEM files in a folder
 * beside a data file. WriteDemoCertificatesBeside gathers the users' names and hands them to
 * WriteDemoCertificates, which creates one DemoAuthority and has it issue the server's and the
 * clients' credentials. Each certificate takes the same path: a new key, the subject name,
 * NewCertificate, the extensions, Sign and then CertPem. Signing has to follow the extensions
 * because the signature covers them. Failed OpenSSL steps become exceptions through Fail, and the
 * files are written by WritePrivateFile.
 */
#include "sim/demo_certificates.h"

#include "sim/demo_data.h"
#include "sim/sim_database.h"
#include "sim/user_store.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrine::sim {

namespace {

// 825 days, which is 71,280,000 seconds, counted from the moment of issue.
constexpr long kValidSeconds = 825L * 24 * 3600;

// Throws with the oldest error in OpenSSL's queue as the reason, or with `what` alone when the
// queue is empty. The queue belongs to the thread and outlives the call, so it is cleared here;
// otherwise a later failure would report this one's reason.
[[noreturn]] void Fail(const std::string& what) {
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    throw std::runtime_error("certificate: " + what + (code != 0 ? std::string(": ") + text : ""));
}

// Lets unique_ptr release keys through OpenSSL, also when Fail throws halfway through issuing.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        Fail("key generation");
    }
    return key;
}

// The null cipher and password arguments mean that the PEM text holds the key unencrypted; the
// file's mode is what keeps it private.
std::string KeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr ||
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        BIO_free(bio);
        Fail("key output");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // BIO_get_mem_data only lends a pointer into the BIO's own buffer, so the text is copied
    // before BIO_free releases it.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string CertPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || PEM_write_bio_X509(bio, cert) != 1) {
        BIO_free(bio);
        Fail("certificate output");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

// Appends one entry to the name, so the order of calls is the order in the subject. The first -1
// has OpenSSL measure the string, the second puts the entry at the end and the 0 starts a new name
// component. OpenSSL limits some entries: a common name must have 1 to 64 characters, or this
// throws.
void AddName(X509_NAME* name, int nid, const std::string& value) {
    if (X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                   0) != 1) {
        Fail("subject name");
    }
}

// `value` is written as in an OpenSSL configuration file, where a leading "critical," marks the
// extension critical. For a self-issued certificate, cert and issuer are the same object.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context gives OpenSSL the certificates that a value may refer to: "hash" for the subject
    // key identifier is computed from the public key in cert, which NewCertificate has already
    // set.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) {
        X509_EXTENSION_free(extension);
        Fail("extension " + value);
    }
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_EXTENSION_free(extension);
}

// A certificate for subjectKey from issuer (nullptr: self-issued), to be signed once its
// extensions are in.
CertPtr NewCertificate(EVP_PKEY* subjectKey, X509_NAME* subject, X509* issuer) {
    // Versions count from 0 in the encoding, so 2 means version 3, the first one that may carry
    // extensions.
    CertPtr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), 2) != 1) {
        Fail("certificate");
    }
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        Fail("serial number");
    }
    // Clearing the top bit leaves 127 random bits and lets the number fit in 16 bytes as a
    // positive ASN.1 integer; with the bit set, the encoding would need a leading zero byte.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    if (number == nullptr ||
        BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())) == nullptr) {
        BN_free(number);
        Fail("serial number");
    }
    BN_free(number);
    // Valid from one hour ago, so a peer whose clock runs up to an hour behind still accepts a
    // certificate issued just now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
    // Both names are copied into the certificate, so callers may free `subject` right after this
    // returns. A self-issued certificate gets its own subject as issuer.
    if (X509_set_subject_name(cert.get(), subject) != 1 ||
        X509_set_issuer_name(cert.get(),
                             issuer != nullptr ? X509_get_subject_name(issuer) : subject) != 1 ||
        X509_set_pubkey(cert.get(), subjectKey) != 1) {
        Fail("certificate names");
    }
    return cert;
}

// X509_sign returns the signature's size, or 0 on failure. A change to the certificate after this
// call would make the signature invalid.
void Sign(X509* cert, EVP_PKEY* key) {
    if (X509_sign(cert, key, EVP_sha256()) <= 0) {
        Fail("signature");
    }
}

std::string AltNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        unsigned char address[16];
        const bool ip = inet_pton(AF_INET, name.c_str(), address) == 1 ||
                        inet_pton(AF_INET6, name.c_str(), address) == 1;
        text += (text.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + name;
    }
    return text;
}

}  // namespace

// Defined here rather than in the header, so that users of DemoAuthority need no OpenSSL headers.
struct DemoAuthority::Keys {
    KeyPtr Key;
    CertPtr Certificate;
};

// Creates the self-signed root: the certificate is its own issuer and is signed with its own key.
// The PEM text is made once here, while the private key stays in keys_ and is used only to sign.
DemoAuthority::DemoAuthority(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
    keys_->Key = NewKey();
    X509_NAME* name = X509_NAME_new();
    AddName(name, NID_organizationName, "Orvane simulator");
    AddName(name, NID_commonName, commonName);
    keys_->Certificate = NewCertificate(keys_->Key.get(), name, nullptr);
    X509_NAME_free(name);
    X509* cert = keys_->Certificate.get();
    AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert, cert, NID_subject_key_identifier, "hash");
    Sign(cert, keys_->Key.get());
    certificatePem_ = CertPem(cert);
}

// Defaulted here because unique_ptr needs the complete type Keys to delete it.
DemoAuthority::~DemoAuthority() = default;

// Makes a new key pair for each call; the certificate holds its public half but is signed with the
// authority's key. The first name also becomes the common name. Without names, that is "localhost"
// and the alternative names are left out.
PemCredential DemoAuthority::IssueServer(const std::vector<std::string>& names) const {
    KeyPtr key = NewKey();
    X509_NAME* subject = X509_NAME_new();
    AddName(subject, NID_organizationName, "Orvane simulator");
    AddName(subject, NID_commonName, names.empty() ? "localhost" : names.front());
    CertPtr cert = NewCertificate(key.get(), subject, keys_->Certificate.get());
    X509_NAME_free(subject);
    AddExtension(cert.get(), keys_->Certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), keys_->Certificate.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), keys_->Certificate.get(), NID_ext_key_usage, "serverAuth");
    if (!names.empty()) {
        AddExtension(cert.get(), keys_->Certificate.get(), NID_subject_alt_name, AltNames(names));
    }
    Sign(cert.get(), keys_->Key.get());
    return {CertPem(cert.get()), KeyPem(key.get())};
}

PemCredential DemoAuthority::IssueClient(std::int64_t duz, const std::string& commonName) const {
    KeyPtr key = NewKey();
    X509_NAME* subject = X509_NAME_new();
    AddName(subject, NID_organizationName, "Orvane simulator");
    // The DUZ goes into the UID entry as decimal text, so 101 becomes "101".
    AddName(subject, NID_userId, std::to_string(duz));
    AddName(subject, NID_commonName, commonName);
    CertPtr cert = NewCertificate(key.get(), subject, keys_->Certificate.get());
    X509_NAME_free(subject);
    AddExtension(cert.get(), keys_->Certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), keys_->Certificate.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), keys_->Certificate.get(), NID_ext_key_usage, "clientAuth");
    Sign(cert.get(), keys_->Key.get());
    return {CertPem(cert.get()), KeyPem(key.get())};
}

std::string CertificateFolder(const std::string& dataFile) {
    return dataFile + ".certs";
}

std::string UserCertificateFile(std::int64_t duz) {
    return "user-" + std::to_string(duz) + ".pem";
}

std::string UserKeyFile(std::int64_t duz) {
    return "user-" + std::to_string(duz) + ".key";
}

// Writes a temporary file next to the target and renames it over the target once complete, so a
// reader sees either the old content or the new. A failure removes the temporary file and leaves
// the target as it was.
void WritePrivateFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    // The mode given to open applies only to a file it creates; this also narrows a temporary file
    // left by an interrupted run.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        // write may take only part of the text, so the loop goes on from `done`; a call
        // interrupted by a signal is simply repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // Synced before the rename, so that after a crash the new name does not point to content that
    // never reached the disk. `ok` stands last in both lines so that fsync and close run even
    // after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Copied before unlink, which can change errno.
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + path + ": " + why);
    }
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    // An empty file inserts nothing, which marks only `text` as failed; the result is then an
    // empty string, not an exception.
    text << in.rdbuf();
    return text.str();
}

void WriteDemoCertificates(const std::string& folder, const std::vector<CertificateUser>& users) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // An existing folder is no error for create_directories and keeps its mode, hence the chmod in
    // either case.
    if (error || ::chmod(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make the folder " + folder);
    }
    const std::filesystem::path base(folder);
    // The authority lives only for this call and its private key is not written. Another run
    // creates a new one, and certificates from earlier runs do not verify against the new ca.pem.
    const DemoAuthority authority("Orvane simulator demo CA");
    WritePrivateFile((base / kCaFile).string(), authority.CertificatePem());
    const PemCredential server = authority.IssueServer({"localhost", "127.0.0.1", "::1"});
    WritePrivateFile((base / kServerCertificateFile).string(), server.Certificate);
    WritePrivateFile((base / kServerKeyFile).string(), server.PrivateKey);
    for (const CertificateUser& user : users) {
        const PemCredential client = authority.IssueClient(user.DUZ, user.CommonName);
        WritePrivateFile((base / UserCertificateFile(user.DUZ)).string(), client.Certificate);
        WritePrivateFile((base / UserKeyFile(user.DUZ)).string(), client.PrivateKey);
    }
    // 20 characters, as the identity binding's credential is.
    unsigned char random[10];
    if (RAND_bytes(random, sizeof random) != 1) {
        Fail("binding credential");
    }
    std::string credential;
    // Each byte gives two hex digits, the high half first: 0xA7 becomes "A7", so 10 bytes make 20
    // characters. The newline written after them is not part of the credential.
    for (unsigned char byte : random) {
        static const char hex[] = "0123456789ABCDEF";
        credential += hex[byte >> 4];
        credential += hex[byte & 15];
    }
    WritePrivateFile((base / kBindCredentialFile).string(), credential + "\n");
}

}  // namespace kestrine::sim

namespace kestrine::sim {

// Takes each common name from the stored user, for example "Pat Plain" for DUZ 101, and falls back
// to the built-in "PLAIN,PAT" when the user is not in the file. The users should therefore be
// seeded and committed first.
void WriteDemoCertificatesBeside(const std::string& dataFile) {
    SimDatabase db(dataFile);
    UserStore users(db);
    std::vector<CertificateUser> certificateUsers;
    for (const DemoUser& demo : DemoUsers()) {
        const std::optional<SimUser> user = users.User(demo.DUZ);
        certificateUsers.push_back({demo.DUZ, user ? user->StandardName : demo.Name});
    }
    WriteDemoCertificates(CertificateFolder(dataFile), certificateUsers);
}

}  // namespace kestrine::sim
