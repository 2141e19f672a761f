/*
 * Builds a small certificate authority and a set of good and deliberately unsuitable server
 * certificates by running the openssl command in child processes. Create writes the authority's
 * database and config, makes the two keys and the self-signed certificates, then calls Sign for
 * each variant. Issue signs further certificates in the same folder, so it needs a Create that
 * succeeded first. Results are kept as files in m_folder; the path getters only build names and do
 * not check that the files exist.
 */
#include "TestCertificates.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace TestSupport {

namespace {

// Runs the command (no shell) and gives its standard output; false when it failed.
bool Run(const std::vector<std::string>& args, std::string* output, std::string* why) {
    // The child sends both standard output and standard error into this pipe, so `output` and the
    // failure text hold the two mixed.
    int out[2];
    if (::pipe(out) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        // execv takes a null-terminated array and does not search the PATH, so args[0] has to be a
        // full path, as Binary returns. If execv fails, the child leaves with 127, which the
        // parent sees as a failed command.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    std::array<char, 4096> buf{};
    // Reads to the end before waiting for the child: the other way round, a child that filled the
    // pipe would block on its write and never exit. The end is only seen because the parent has
    // closed its own write end.
    for (;;) {
        const ssize_t n = ::read(out[0], buf.data(), buf.size());
        if (n <= 0) break;
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) *output = text;
    // A child ended by a signal counts as failed too.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && why) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        *why = line + "failed:\n" + text;
    }
    return ok;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A moment as openssl ca takes it: YYYYMMDDHHMMSSZ.
std::string Stamp(std::chrono::system_clock::time_point when) {
    // The trailing Z means UTC, hence gmtime_r: noon UTC on 1 March 2024 becomes 20240301120000Z.
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%SZ", &tm);
    return buf;
}

}  // namespace

std::string TestCertificates::Binary() {
    for (const char* candidate : {"/usr/bin/openssl", "/usr/local/bin/openssl"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return std::string();
}

TestCertificates::TestCertificates(fs::path folder, std::string caName)
    : m_folder(std::move(folder)), m_caName(std::move(caName)) {}

std::string TestCertificates::CaFile() const { return (m_folder / "ca.pem").string(); }
std::string TestCertificates::ServerKey() const { return (m_folder / "server.key").string(); }
std::string TestCertificates::ServerCert() const { return (m_folder / "server.pem").string(); }
std::string TestCertificates::WrongNameCert() const { return (m_folder / "wrong.pem").string(); }
std::string TestCertificates::ExpiredCert() const { return (m_folder / "expired.pem").string(); }
std::string TestCertificates::SelfSignedCert() const { return (m_folder / "self.pem").string(); }
std::string TestCertificates::CommonNameOnlyCert() const {
    return (m_folder / "cnonly.pem").string();
}
std::string TestCertificates::CommonNameBesideOtherNameCert() const {
    return (m_folder / "cnbeside.pem").string();
}
std::string TestCertificates::AddressAsNameCert() const {
    return (m_folder / "addressname.pem").string();
}

// The commands at the end form one && chain, so the first failure stops the rest and its text is
// what `why` holds. Their order matters: the keys come before the certificates that use them, and
// the CA certificate before the first Sign.
bool TestCertificates::Create(std::string* why) {
    const std::string openssl = Binary();
    if (openssl.empty()) {
        if (why) *why = "openssl is not installed";
        return false;
    }
    std::error_code ec;
    fs::create_directories(m_folder / "ca", ec);
    const std::string f = m_folder.string();
    // The records of openssl ca: an empty index.txt is a database with no certificates yet, and
    // serial holds the next number in hex, so the first certificate signed gets 1000.
    WriteText(m_folder / "ca" / "index.txt", "");
    WriteText(m_folder / "ca" / "serial", "1000\n");
    // Four of the variants signed below share the subject "localhost"; without unique_subject =
    // no, openssl ca would refuse a subject that already has a valid entry in the database.
    WriteText(m_folder / "ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndir = " + f +
                                       "/ca\ndatabase = " + f + "/ca/index.txt\nnew_certs_dir = " +
                                       f + "/ca\nserial = " + f +
                                       "/ca/serial\ndefault_md = sha256\npolicy = any\n"
                                       "unique_subject = no\n[any]\ncommonName = supplied\n");
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::hours(24);
    // Starting a day back keeps a small clock difference from making a certificate not yet valid.
    const std::string from = Stamp(now - day);
    const std::string until = Stamp(now + 30 * day);
    const std::string names = "DNS:localhost,IP:127.0.0.1";

    // EC keys: made in milliseconds, unlike RSA.
    return Run({openssl, "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                f + "/ca.key"},
               nullptr, why) &&
           Run({openssl, "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                ServerKey()},
               nullptr, why) &&
           Run({openssl, "req", "-x509", "-new", "-key", f + "/ca.key", "-subj",
                "/CN=" + m_caName, "-days", "30", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign", "-out", CaFile()},
               nullptr, why) &&
           Run({openssl, "req", "-x509", "-new", "-key", ServerKey(), "-subj",
                "/CN=Ombrel Self-Signed", "-days", "30", "-addext", "subjectAltName=" + names,
                "-out", SelfSignedCert()},
               nullptr, why) &&
           Sign("server", "localhost", names, from, until, why) &&
           Sign("wrong", "mail.other.example", "DNS:mail.other.example", from, until, why) &&
           Sign("expired", "localhost", names, "20200101000000Z", "20200201000000Z", why) &&
           Sign("cnonly", "localhost", "", from, until, why) &&
           Sign("cnbeside", "localhost", "DNS:mail.other.example", from, until, why) &&
           Sign("addressname", "127.0.0.1", "DNS:127.0.0.1", from, until, why);
}

bool TestCertificates::Sign(const std::string& name, const std::string& commonName,
                            const std::string& altNames, const std::string& start,
                            const std::string& end, std::string* why) {
    const std::string openssl = Binary();
    const std::string f = m_folder.string();
    const std::string csr = f + "/" + name + ".csr";
    const std::string ext = f + "/" + name + ".ext";
    // Empty altNames leaves the subjectAltName line out altogether, which is how "cnonly" ends up
    // with just a common name.
    WriteText(ext, "[v3]\n" + (altNames.empty() ? "" : "subjectAltName = " + altNames + "\n") +
                       "basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n");
    // The request is made with the shared server key, then signed by the CA. openssl ca takes
    // explicit start and end dates, so a certificate can lie wholly in the past; -batch keeps it
    // from asking for confirmation.
    return Run({openssl, "req", "-new", "-key", ServerKey(), "-subj", "/CN=" + commonName, "-out",
                csr},
               nullptr, why) &&
           Run({openssl, "ca", "-batch", "-notext", "-config", f + "/ca.cnf", "-cert", CaFile(),
                "-keyfile", f + "/ca.key", "-in", csr, "-out", f + "/" + name + ".pem",
                "-startdate", start, "-enddate", end, "-extfile", ext, "-extensions", "v3"},
               nullptr, why);
}

// `name` becomes the file stem, so reusing one such as "server" replaces that certificate.
std::string TestCertificates::Issue(const std::string& name, const std::string& commonName,
                                    const std::string& altNames, std::string* why) {
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::hours(24);
    if (!Sign(name, commonName, altNames, Stamp(now - day), Stamp(now + 30 * day), why)) return {};
    return (m_folder / (name + ".pem")).string();
}

std::string TestCertificates::Sha256(const std::string& certFile) {
    std::string out;
    // Without openssl, Binary is empty, the exec fails and the result is an empty string.
    if (!Run({Binary(), "x509", "-in", certFile, "-noout", "-fingerprint", "-sha256"}, &out,
             nullptr)) {
        return std::string();
    }
    std::string hex;
    // The digits follow a label and '='; starting after it keeps letters of the label from being
    // taken for hex digits. Colons and the line end are dropped, so "=AB:0c" gives "AB0C".
    const auto eq = out.find('=');
    for (std::size_t i = eq == std::string::npos ? 0 : eq + 1; i < out.size(); ++i) {
        const char c = out[i];
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) hex += c;
        if (c >= 'a' && c <= 'f') hex += static_cast<char>(c - 'a' + 'A');
    }
    return hex;
}

}  // namespace TestSupport
