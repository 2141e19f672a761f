/*
 * Runs a real Dovecot as a child process on loopback ports, with everything it reads and writes
 * under one folder. The setters only record users, folders, TLS files and token settings; Start
 * turns them into Maildirs, a passwd file and dovecot.conf, forks the server and polls until both
 * POP3 and IMAP greet. Two members carry the state between calls: a non-zero m_port marks a later
 * Start as a restart, and a positive m_pid marks a child that Stop must end and reap. Deliver,
 * MarkAllRead and MessageCount work on the Maildir files directly, while Logins counts lines in
 * the server's log.
 */
#include "DovecotServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace TestSupport {

namespace {

// Truncates what was there, so a second Start replaces passwd and dovecot.conf whole. Binary mode
// keeps the CRLF line ends of the messages as written.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The account the server's own processes and the mail run as.
struct RunAs {
    // The names go into the default_* settings, which take names; the numbers go into mail_uid,
    // the passwd lines and chown.
    std::string user;
    std::string group;
    uid_t uid;
    gid_t gid;
};

// Depends only on the current process, so Deliver, which calls it again, gets the same owner that
// Start gave the mailboxes. Without root the server runs as the user running the tests.
RunAs PickRunAs() {
    // As root, Dovecot wants unprivileged users for its login and mail processes.
    const uid_t uid = geteuid() == 0 ? 65534 : getuid();
    RunAs r{};
    if (const passwd* pw = geteuid() == 0 ? getpwnam("nobody") : getpwuid(uid)) {
        r.user = pw->pw_name;
        r.uid = pw->pw_uid;
        r.gid = pw->pw_gid;
    } else {
        // An account without a passwd entry still needs ids: the uid then doubles as the gid, so
        // uid 1234 gives 1234 for both.
        r.user = "nobody";
        r.uid = uid;
        r.gid = uid;
    }
    // The configuration needs a group name, so a gid without a group entry falls back to the
    // user's name.
    if (const group* gr = getgrgid(r.gid)) {
        r.group = gr->gr_name;
    } else {
        r.group = r.user;
    }
    return r;
}

// Hands the mailboxes, written by root, to the account the mail processes run as. Without root
// there is nothing to do: the files already belong to that account.
void ChownTree(const fs::path& root, uid_t uid, gid_t gid) {
    if (geteuid() != 0) return;
    (void)::chown(root.c_str(), uid, gid);
    // The iterator does not yield the root itself, hence the separate chown before it. lchown
    // changes a symbolic link, not what it points to.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        (void)::lchown(entry.path().c_str(), uid, gid);
    }
}

// Reads the greeting of a POP3 ("+OK") or IMAP ("* OK") server on the port,
// within the time limit.
bool Greets(int port, int limitMs, const std::string& greeting) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        pollfd p{fd, POLLIN, 0};
        // The limit covers the wait for the first bytes; a port nobody listens on already fails in
        // connect.
        if (::poll(&p, 1, limitMs) > 0) {
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // The greeting must be whole in this first read: "* OK" needs at least 4 bytes. A
            // shorter read counts as no greeting, and Start simply asks again on its next round.
            ok = n >= static_cast<ssize_t>(greeting.size()) &&
                 std::string(buf, greeting.size()) == greeting;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the number is not reserved, and two calls in a row may return the
// same one. The result is 0 when bind or getsockname failed.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

std::string DovecotServer::Binary() {
    // Looks at fixed paths, because the sbin folders are often not in an ordinary user's PATH.
    for (const char* candidate : {"/usr/sbin/dovecot", "/usr/local/sbin/dovecot"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return std::string();
}

DovecotServer::DovecotServer(fs::path folder) : m_folder(std::move(folder)) {}

DovecotServer::~DovecotServer() { Stop(); }

// A non-empty certificate path is what makes Start configure TLS.
void DovecotServer::EnableTls(const std::string& certFile, const std::string& keyFile) {
    m_tlsCert = certFile;
    m_tlsKey = keyFile;
}

// A second call for the same name replaces the password and the message count.
void DovecotServer::AddUser(const std::string& name, const std::string& password, int messages) {
    m_users[name] = {password, messages};
}

// Start creates these folders while going through m_users, so a folder takes effect only if its
// user was added too; the order of the two calls does not matter.
void DovecotServer::AddFolder(const std::string& user, const std::string& imapName, int seen,
                              int unseen) {
    m_folders.push_back({user, imapName, seen, unseen});
}

// A non-empty address switches Start from passwords to tokens; the mechanisms are used only in
// that case.
void DovecotServer::EnableOAuth2(const std::string& introspectionUrl,
                                 const std::string& mechanisms) {
    m_introspectionUrl = introspectionUrl;
    m_mechanisms = mechanisms;
}

// The first start writes the mailboxes and picks the ports; a later one reuses both and rewrites
// only the passwd file and the configuration. It returns true once both services have greeted, and
// gives up after 15 seconds. The reason is stored only when `why` is not null.
bool DovecotServer::Start(std::string* why) {
    const std::string binary = Binary();
    if (binary.empty()) {
        if (why) *why = "dovecot is not installed";
        return false;
    }
    const RunAs runAs = PickRunAs();
    std::error_code ec;
    fs::create_directories(m_folder / "run", ec);
    fs::create_directories(m_folder / "state", ec);
    // The server's processes run as another user: they must reach the folder.
    fs::permissions(m_folder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace, ec);

    // A restart keeps the ports and the mailboxes as they are now.
    const bool again = m_port != 0;
    std::ostringstream passwd;
    for (const auto& [name, entry] : m_users) {
        const fs::path home = m_folder / "home" / name;
        if (again) {
            // The fields are name, password, uid, gid, an empty one, home, and two more empty
            // ones. User "u" with password "p" and id 1000 gives
            // "u:{PLAIN}p:1000:1000::<folder>/home/u::". The home matters because mail_location is
            // relative to it.
            passwd << name << ":{PLAIN}" << entry.first << ":" << runAs.uid << ":" << runAs.gid
                   << "::" << home.string() << "::\n";
            continue;
        }
        for (const char* sub : {"cur", "new", "tmp"})
            fs::create_directories(home / "Maildir" / sub, ec);
        // Message 0 becomes cur/1700000000.M0P1.test:2,S, which is a read message. The P1, P2 and
        // P3 parts keep the names of these files, of the folder messages and of deliveries apart,
        // even when all of them land in the same inbox.
        for (int i = 0; i < entry.second; ++i) {
            const std::string file =
                std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.test:2,S";
            WriteText(home / "Maildir" / "cur" / file,
                      "From: someone@example.org\r\nSubject: message " + std::to_string(i) +
                          "\r\n\r\nHello.\r\n");
        }
        for (const Folder& folder : m_folders) {
            if (folder.user != name) continue;
            // Maildir++: the inbox is the Maildir itself, a folder ".<name>" in it.
            const fs::path box =
                folder.name == "INBOX" ? home / "Maildir" : home / "Maildir" / ("." + folder.name);
            for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(box / sub, ec);
            // Read messages come first: with seen = 2 and unseen = 1, messages 0 and 1 go to cur
            // with ":2,S" and message 2 goes to new without flags.
            for (int i = 0; i < folder.seen + folder.unseen; ++i) {
                const bool seen = i < folder.seen;
                const std::string base =
                    std::to_string(1710000000 + i) + ".M" + std::to_string(i) + "P2.test";
                WriteText(box / (seen ? "cur" : "new") / (seen ? base + ":2,S" : base),
                          "From: someone@example.org\r\nSubject: folder message " +
                              std::to_string(i) + "\r\n\r\nHello.\r\n");
            }
        }
        passwd << name << ":{PLAIN}" << entry.first << ":" << runAs.uid << ":" << runAs.gid
               << "::" << home.string() << "::\n";
    }
    WriteText(m_folder / "passwd", passwd.str());
    // With no users there is no home folder, and the iterator in ChownTree would throw on a
    // missing path.
    if (fs::exists(m_folder / "home")) ChownTree(m_folder / "home", runAs.uid, runAs.gid);

    if (!again) m_port = FreeLoopbackPort();
    const bool tls = !m_tlsCert.empty();
    if (!again) m_tlsPort = tls ? FreeLoopbackPort() : 0;
    if (!again && tls && m_tlsPort == m_port) m_tlsPort = FreeLoopbackPort();
    std::ostringstream tlsConf;
    std::ostringstream tlsListener;
    // "ssl = yes" also offers STLS and STARTTLS on the plain ports. The "<" before a path makes
    // Dovecot take the setting's value from that file.
    if (tls) {
        // Plain logins stay allowed on the plain port: older accounts check in the clear.
        tlsConf << "ssl = yes\nssl_cert = <" << m_tlsCert << "\nssl_key = <" << m_tlsKey
                << "\nssl_min_protocol = TLSv1.2\n";
        // This block is inserted into the pop3-login service below; it stays empty without TLS, so
        // no second POP3 listener exists then.
        tlsListener << "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " << m_tlsPort
                    << "\n    ssl = yes\n  }\n";
    } else {
        tlsConf << "ssl = no\n";
    }
    // Each probe has closed its socket before the next one runs, so the kernel may offer a number
    // twice. The IMAP ports are drawn again until they differ from those already chosen.
    if (!again) {
        m_imapPort = FreeLoopbackPort();
        while (m_imapPort == m_port || m_imapPort == m_tlsPort) m_imapPort = FreeLoopbackPort();
        m_imapTlsPort = tls ? FreeLoopbackPort() : 0;
        while (tls && (m_imapTlsPort == m_port || m_imapTlsPort == m_tlsPort ||
                       m_imapTlsPort == m_imapPort))
            m_imapTlsPort = FreeLoopbackPort();
    }
    const std::string f = m_folder.string();
    std::ostringstream conf;
    // The passdb depends on the token setting: either oauth2.conf or the passwd file decides a
    // login, while the userdb takes ids and homes from the passwd file in both cases. The valid
    // uid and gid ranges are narrowed to the one account in use. Without TLS the imaps listener
    // gets port 0, which turns it off. m_extraConf comes last, so its lines can override the
    // settings above.
    conf << "base_dir = " << f << "/run\n"
         << "state_dir = " << f << "/state\n"
         << "log_path = " << f << "/dovecot.log\n"
         << "protocols = pop3 imap\n"
         << "listen = 127.0.0.1\n"
         << tlsConf.str()
         << "disable_plaintext_auth = no\n"
         // A refused login is answered at once (Dovecot waits 2 s by default).
         << "auth_failure_delay = 0\n"
         << "auth_mechanisms = " << (m_introspectionUrl.empty() ? "plain" : m_mechanisms) << "\n"
         << (m_introspectionUrl.empty()
                 ? "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + f +
                       "/passwd\n}\n"
                 : "passdb {\n  driver = oauth2\n  args = " + f +
                       "/oauth2.conf\n}\n")
         << "userdb {\n  driver = passwd-file\n  args = username_format=%u " << f << "/passwd\n}\n"
         << "mail_location = maildir:~/Maildir\n"
         << "default_internal_user = " << runAs.user << "\n"
         << "default_internal_group = " << runAs.group << "\n"
         << "default_login_user = " << runAs.user << "\n"
         << "mail_uid = " << runAs.uid << "\nmail_gid = " << runAs.gid << "\n"
         << "first_valid_uid = " << runAs.uid << "\nlast_valid_uid = " << runAs.uid << "\n"
         << "first_valid_gid = " << runAs.gid << "\nlast_valid_gid = " << runAs.gid << "\n"
         << "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n   "
            " port = "
         << m_port << "\n  }\n"
         << tlsListener.str() << "}\n"
         << "service imap-login {\n  chroot =\n  inet_listener imap {\n    address = 127.0.0.1\n"
            "    port = "
         << m_imapPort
         << "\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << m_imapTlsPort
         << (tls ? "\n    ssl = yes" : "")
         << "\n  }\n}\n"
         // Without root no process can chroot: anvil would keep failing and
         // every login would wait for it.
         << "service anvil {\n  chroot =\n}\n"
         << m_extraConf;
    WriteText(m_folder / "dovecot.conf", conf.str());
    if (!m_introspectionUrl.empty()) {
        // A token is accepted when the provider's answer has "active" equal to true, and its
        // "username" field names the mailbox user.
        WriteText(m_folder / "oauth2.conf",
                  "introspection_mode = post\nintrospection_url = " + m_introspectionUrl +
                      "\nusername_attribute = username\nactive_attribute = active\n"
                      "active_value = true\nforce_introspection = yes\n");
    }

    const std::string confPath = (m_folder / "dovecot.conf").string();
    // The path is built before the fork, so the child only has to redirect its descriptors and
    // exec.
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (why) *why = "fork failed";
        return false;
    }
    if (pid == 0) {
        // stderr is left open, so complaints made before the log file is in use still reach the
        // test's output. The -F below keeps Dovecot in the foreground: the forked pid is then the
        // master itself, which waitpid and Stop rely on. If exec fails, exit code 127 shows up in
        // the parent as an early end.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
        }
        ::execl(binary.c_str(), binary.c_str(), "-F", "-c", confPath.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. A match also reaps it, so m_pid is cleared at
        // once; Stop must not signal a number the system may have given to another process.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // Another program took one of the free ports between the look and
            // the server's bind: new ports, a few times.
            if (!again && m_portTries < 3 &&
                Log().find("Address already in use") != std::string::npos) {
                // The count is kept for the life of the object and is not reset, so the nested
                // calls end after three retries.
                ++m_portTries;
                // Zeroed ports make the nested Start a first start again. It rewrites the
                // mailboxes under the same file names, so no message is doubled.
                m_port = m_tlsPort = m_imapPort = m_imapTlsPort = 0;
                // Otherwise the old "Address already in use" line would be found again and blamed
                // for a later, different failure.
                fs::remove(m_folder / "dovecot.log", ec);
                return Start(why);
            }
            if (why) *why = "dovecot ended at start-up:\n" + Log();
            return false;
        }
        // IMAP is asked only once POP3 has greeted. These probes do not log in, so they do not add
        // to Logins.
        if (Greets(m_port, 500, "+OK") && Greets(m_imapPort, 500, "* OK")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (why) *why = "dovecot did not answer on its port:\n" + Log();
    // The child is still running here; the log is read first, so the reason does not include the
    // lines of this shutdown.
    Stop();
    return false;
}

namespace {

// The processes whose parent is `parent` (a Dovecot master), with their
// command names (read from /proc).
std::vector<std::pair<pid_t, std::string>> ChildProcesses(pid_t parent) {
    std::vector<std::pair<pid_t, std::string>> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the folders with purely numeric names in /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then left out.
        if (!std::getline(stat, line)) continue;
        // pid (command) state ppid ...: the command may hold blanks and parentheses.
        const std::size_t open = line.find('(');
        // Searching from the right finds the parenthesis that really closes the command. For "12
        // (a) b) S 7" the command is "a) b", the state S and the parent 7.
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            children.emplace_back(static_cast<pid_t>(std::stol(name)),
                                  line.substr(open + 1, close - open - 1));
    }
    return children;
}

// Whether any process other than its log process has `parent` as its parent.
bool HasServiceProcesses(pid_t parent) {
    for (const auto& [pid, command] : ChildProcesses(parent))
        if (command != "log") return true;
    return false;
}

}  // namespace

// Does nothing without a child, so the destructor may follow an explicit Stop or a failed Start.
// It asks with SIGTERM, waits up to about 5 seconds (500 rounds of 10 ms), then kills. Each way
// out has reaped the child and set m_pid to -1. The ports are kept, which is what lets the next
// Start reuse them.
void DovecotServer::Stop() {
    if (m_pid <= 0) return;
    // The mail sessions end with the server, as a restart with shutdown_clients
    // ends them ("Server shutting down."). Left to notice the master's end
    // themselves, a session waiting in IDLE lingers some 15 s.
    for (const auto& [pid, command] : ChildProcesses(m_pid))
        if (command == "imap" || command == "pop3") ::kill(pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    // Dovecot's master stops its services, then its log process, which
    // lingers a second for late lines. Once the services have gone (the ports
    // closed) the master need not wait for it: the log process finishes alone.
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        // The first round is skipped to give the master at least one pause to act on the signal.
        if (i > 0 && !HasServiceProcesses(m_pid)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends, and no zombie stays behind.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// Must match the layout Start creates: "INBOX" is the Maildir itself, "Work" is Maildir/.Work.
fs::path DovecotServer::Box(const std::string& user, const std::string& folder) const {
    const fs::path maildir = m_folder / "home" / user / "Maildir";
    return folder == "INBOX" ? maildir : maildir / ("." + folder);
}

// The message is completed in tmp and then renamed, so the server cannot pick up a half-written
// file. The mailbox must already exist, as Start makes it for added users and folders.
void DovecotServer::Deliver(const std::string& user, const std::string& folder) {
    const RunAs runAs = PickRunAs();
    const fs::path box = Box(user, folder);
    const std::string name =
        std::to_string(1720000000 + m_deliveries) + ".M" + std::to_string(m_deliveries) + "P3.test";
    // The counter runs on across restarts, so a later delivery cannot overwrite an earlier one.
    ++m_deliveries;
    const fs::path tmp = box / "tmp" / name;
    WriteText(tmp, "From: someone@example.org\r\nSubject: delivery " + name + "\r\n\r\nHi.\r\n");
    // The owner is set before the rename, because the server may open the file as soon as it
    // appears in new.
    [[maybe_unused]] const int owned = ::chown(tmp.c_str(), runAs.uid, runAs.gid);
    std::error_code ec;
    fs::rename(tmp, box / "new" / name, ec);
}

void DovecotServer::MarkAllRead(const std::string& user, const std::string& folder) {
    const fs::path box = Box(user, folder);
    std::error_code ec;
    // The paths are collected first: renaming into cur while listing it could bring the same
    // message up twice.
    std::vector<fs::path> files;
    for (const char* sub : {"new", "cur"}) {
        for (const auto& entry : fs::directory_iterator(box / sub, ec))
            files.push_back(entry.path());
    }
    for (const fs::path& file : files) {
        std::string base = file.filename().string();
        const std::size_t info = base.find(":2,");
        // "a.test:2,F" splits into the base "a.test" and the flags "F", and ends as "a.test:2,FS".
        // A name without ":2," has no flags and gets ":2,S".
        std::string flags = info == std::string::npos ? std::string() : base.substr(info + 3);
        if (info != std::string::npos) base.erase(info);
        if (flags.find('S') != std::string::npos && file.parent_path().filename() == "cur")
            continue;
        flags += 'S';
        // Maildir names list their flags in ASCII order.
        std::sort(flags.begin(), flags.end());
        fs::rename(file, box / "cur" / (base + ":2," + flags), ec);
    }
}

// doveadm gets the same configuration file, whose base_dir leads it to this server and not to one
// installed on the machine. A doveadm that cannot be run exits the child with 127, which also
// gives false.
bool DovecotServer::Kick(const std::string& user) {
    const std::string conf = (m_folder / "dovecot.conf").string();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execlp("doveadm", "doveadm", "-c", conf.c_str(), "kick", user.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The ports survive Stop, so Start takes its restart path: mailbox changes stay, and a port taken
// meanwhile is reported as a failure instead of being replaced, since clients are already set to
// the old number.
bool DovecotServer::Restart(std::string* why) {
    Stop();
    return Start(why);
}

// Counts the inbox only; messages in other folders and unfinished ones in tmp are left out. A user
// without a mailbox gives 0.
int DovecotServer::MessageCount(const std::string& user) const {
    int count = 0;
    std::error_code ec;
    for (const char* sub : {"cur", "new"}) {
        for (const auto& entry :
             fs::directory_iterator(m_folder / "home" / user / "Maildir" / sub, ec)) {
            if (entry.is_regular_file()) ++count;
        }
    }
    return count;
}

// Gives an empty string while the log file does not exist yet.
std::string DovecotServer::Log() const {
    std::ifstream in(m_folder / "dovecot.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int DovecotServer::Logins(const std::string& user) const {
    const std::string log = Log();
    // The closing ">" keeps "bob" from also counting "bob2". With no user the mark stops at "<",
    // which matches every name. POP3 and IMAP logins count alike, as do those from before a
    // restart.
    const std::string mark = user.empty() ? std::string("Login: user=<") : "Login: user=<" + user + ">";
    int count = 0;
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++count;
    return count;
}

}  // namespace TestSupport
