/*
 * Starts nginx as one foreground child process serving a content folder on a loopback port, and
 * reads its logs back for tests. The constructor checks the folder and the binary, then calls
 * StartOnce up to kPortAttempts times: each attempt picks a port, writes nginx.conf into the
 * prefix through WriteConfiguration, spawns nginx and polls until its pid file and a connection
 * show it listening. A start whose logs say "Address already in use" counts as a taken port and
 * leads to another attempt. Kill, reached through Stop and the destructor, ends and reaps the
 * process; m_pid above 0 marks a live server.
 */
#include "tests/kit/NginxServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/kit/LoopbackSocket.h"

// Passed to posix_spawn, so nginx inherits the test's environment.
extern char** environ;

namespace QuorTest {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Attempts StartOnce may make when each one finds its port taken, before the constructor gives up.
constexpr int kPortAttempts = 5;
// How long StartOnce waits for nginx to listen, and how long Kill waits after SIGTERM before
// SIGKILL; both poll every kPollInterval.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// A missing or unreadable file gives an empty string, since nothing is copied from a stream that
// failed to open.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A path that can stand inside double quotes in nginx's configuration as it is.
bool QuotablePath(const std::string& path) {
    // A quote, backslash or '$' would end the quoted string or be read as an escape or variable;
    // control characters are refused as well.
    for (char c : path) {
        if (c == '"' || c == '\\' || c == '$' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return !path.empty();
}

// Adds no escaping, so it relies on QuotablePath having accepted the prefix and the content root.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Polls without blocking, retrying on EINTR; true when the child was reaped now (status filled) or
// when waitpid reports ECHILD, so there is no such child left; false while it still runs.
bool ProcessExited(pid_t pid, int& status) {
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    return rc == pid || (rc < 0 && errno == ECHILD);
}

// Every tab starts a new field, so empty fields are kept: "a\t\tb" gives {"a", "", "b"}, and a
// line without tabs gives one field.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

NginxServer::NginxServer(const std::string& contentRoot, PortPicker pickPort, unsigned long long bytesPerSecond)
    : m_bytesPerSecond(bytesPerSecond) {
    // Errors land in ec; a failed absolute() gives an empty path, which is_directory below
    // rejects.
    std::error_code ec;
    std::string root = std::filesystem::absolute(contentRoot, ec).lexically_normal().string();
    // A trailing slash is dropped, "/srv/site/" becoming "/srv/site", while "/" alone is kept.
    if (!root.empty() && root.size() > 1 && root.back() == '/') root.pop_back();
    std::string failure;
    if (m_prefix.path().empty()) return;  // TempDir already failed the test
    if (!std::filesystem::is_directory(root, ec)) {
        ADD_FAILURE() << "NginxServer: the content folder " << contentRoot << " does not exist";
        return;
    }
    if (!QuotablePath(root) || !QuotablePath(m_prefix.path())) {
        ADD_FAILURE() << "NginxServer: cannot put " << root << " or " << m_prefix.path()
                      << " into nginx's configuration (quote, backslash, '$' or control character)";
        return;
    }
    if (::access(kNginx, X_OK) != 0) {
        ADD_FAILURE() << "NginxServer: " << kNginx << " is missing; run scripts/deps";
        return;
    }
    // The configuration puts the logs and all temporary paths below these two folders; they are
    // made once for every attempt.
    MakeDirs(m_prefix / "logs");
    MakeDirs(m_prefix / "temp");
    for (int attempt = 1; attempt <= kPortAttempts; ++attempt) {
        switch (StartOnce(root, pickPort, failure)) {
            case Outcome::Started: return;
            case Outcome::Failed:
                ADD_FAILURE() << "NginxServer: nginx did not start: " << failure;
                // Cleared so that port() reports no server after a failed start.
                m_port = 0;
                return;
            case Outcome::PortTaken:
                break;  // someone took the port between our probe and nginx's bind: try another
        }
    }
    // Reached only when every attempt returned PortTaken.
    ADD_FAILURE() << "NginxServer: every port tried was taken; last failure: " << failure;
    m_port = 0;
}

// Members are destroyed after this body, so nginx is ended before m_prefix removes the folder it
// writes into.
NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::baseUrl() const { return "127.0.0.1:" + std::to_string(m_port); }

// Uses the current m_port, so StartOnce writes the file again for each new port; `failure` is set
// only when the file could not be written.
bool NginxServer::WriteConfiguration(const std::string& contentRoot, std::string& failure) const {
    const std::string& p = m_prefix.path();
    std::ostringstream conf;
    // Runs as one foreground process, so that stopping and reaping it leaves nothing behind.
    // Under root the process keeps root's rights and reads every file of the content tree.
    if (::geteuid() == 0) conf << "user root;\n";
    conf << "master_process off;\n"
         << "worker_processes 1;\n"
         << "pid " << Quoted(p + "/nginx.pid") << ";\n"
         << "lock_file " << Quoted(p + "/nginx.lock") << ";\n"
         << "error_log " << Quoted(p + "/logs/error.log") << " info;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n"
         << "    default_type application/octet-stream;\n"
         << "    log_format quor '$connection\\t$connection_requests\\t$request_method\\t$request_uri"
            "\\t$status\\t$body_bytes_sent\\t$http_range';\n"
         << "    access_log " << Quoted(p + "/logs/access.log") << " quor;\n"
         << "    client_body_temp_path " << Quoted(p + "/temp/client_body") << ";\n"
         << "    proxy_temp_path " << Quoted(p + "/temp/proxy") << ";\n"
         << "    fastcgi_temp_path " << Quoted(p + "/temp/fastcgi") << ";\n"
         << "    uwsgi_temp_path " << Quoted(p + "/temp/uwsgi") << ";\n"
         << "    scgi_temp_path " << Quoted(p + "/temp/scgi") << ";\n"
         << "    sendfile on;\n"
         << "    tcp_nopush on;\n"
         << "    server_tokens off;\n";
    // Caps each response at that many bytes per second; 0 leaves the directive out, so responses
    // are not capped.
    if (m_bytesPerSecond > 0) conf << "    limit_rate " << m_bytesPerSecond << ";\n";
    conf << "    keepalive_timeout 60s;\n"
         << "    keepalive_requests 1000000;\n"
         << "    server {\n"
         << "        listen 127.0.0.1:" << m_port << ";\n"
         << "        server_name localhost;\n"
         << "        root " << Quoted(contentRoot) << ";\n"
         << "        location / { }\n"
         << "    }\n"
         << "}\n";
    // The file of a previous attempt is replaced; closing before the check makes a failing final
    // flush count as a failure too.
    std::ofstream out(m_prefix / "nginx.conf", std::ios::binary | std::ios::trunc);
    out << conf.str();
    out.close();
    if (!out) {
        failure = "cannot write " + (m_prefix / "nginx.conf");
        return false;
    }
    return true;
}

// Picks a port (the caller's picker, else one that was just free), writes the configuration,
// spawns nginx and polls until it listens, exits or runs out of time.
NginxServer::Outcome NginxServer::StartOnce(const std::string& contentRoot, const PortPicker& pickPort,
                                            std::string& failure) {
    std::string error;
    m_port = pickPort ? pickPort() : FreeLoopbackPort(&error);
    // A picker answering 0, or no free port, ends every attempt as Failed instead of retrying.
    if (m_port == 0) {
        failure = "no free port: " + error;
        return Outcome::Failed;
    }
    if (!WriteConfiguration(contentRoot, failure)) return Outcome::Failed;
    // The logs and pid file of a previous attempt are removed, so the failure text and the pid
    // check below see only this start.
    const std::string errorLogPath = m_prefix / "logs/error.log";
    const std::string stderrPath = m_prefix / "logs/stderr.log";
    const std::string pidPath = m_prefix / "nginx.pid";
    ::unlink(errorLogPath.c_str());
    ::unlink(stderrPath.c_str());
    ::unlink(pidPath.c_str());

    const std::string prefixArg = m_prefix.path() + "/";
    const std::string confArg = m_prefix / "nginx.conf";
    std::vector<std::string> args;
    // When setpriv is present it runs nginx with a parent-death SIGKILL, so m_pid and argv[0] are
    // then setpriv's, which execs nginx in the same process.
    if (::access(kSetpriv, X_OK) == 0) args = {kSetpriv, "--pdeathsig", "KILL", "--"};
    // "daemon off;" keeps nginx in the foreground, so the spawned process is the server that is
    // signalled and reaped.
    for (const std::string& arg : {std::string(kNginx), std::string("-p"), prefixArg, std::string("-e"), errorLogPath,
                                   std::string("-c"), confArg, std::string("-g"), std::string("daemon off;")})
        args.push_back(arg);
    std::vector<char*> argv;
    // The pointers point into `args`, which outlives the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin reads /dev/null; stdout is appended to stderr.log and stderr duplicated onto it, so
    // messages printed before the error log opens are kept.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn answers an errno value instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        failure = std::string("posix_spawn(") + argv[0] + ") failed: " + strerror(rc);
        return Outcome::Failed;
    }
    // Set before polling so that Kill can end the process on a timeout.
    m_pid = pid;

    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An exit before the port answers is a failed start; ProcessExited already reaped the
        // child, so m_pid is cleared without a Kill.
        if (ProcessExited(m_pid, status)) {
            m_pid = -1;
            std::string log = ReadWhole(errorLogPath) + ReadWhole(stderrPath);
            failure = "nginx exited (status " + std::to_string(status) + ") on port " + std::to_string(m_port) +
                      "; its error log:\n" + log;
            return log.find("Address already in use") != std::string::npos ? Outcome::PortTaken : Outcome::Failed;
        }
        // The pid file is written after the listening socket was bound, so a connection that
        // succeeds then reaches this nginx and not someone else who took the port.
        std::string written = ReadWhole(pidPath);
        // The pid must equal m_pid, so a pid file left by another process cannot pass.
        if (!written.empty() && std::atoi(written.c_str()) == m_pid && ConnectLoopback(m_port).valid())
            return Outcome::Started;
        std::this_thread::sleep_for(kPollInterval);
    }
    // The logs are read before Kill, which also clears m_pid so that started() turns false.
    failure = "nginx did not accept connections on port " + std::to_string(m_port) + "; its error log:\n" +
              ReadWhole(errorLogPath) + ReadWhole(stderrPath);
    Kill();
    return Outcome::Failed;
}

// Ends only the process; m_prefix stays, so the log readers still work after a stop.
void NginxServer::Stop() { Kill(); }

void NginxServer::Kill() {
    // m_pid of 0 or below means no live child, which makes repeated calls do nothing.
    if (m_pid <= 0) return;
    // SIGTERM is nginx's fast shutdown; SIGKILL if it has not ended in time.
    ::kill(m_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    while (!ProcessExited(m_pid, status)) {
        // After kStopTimeout, SIGKILL and a blocking waitpid make sure the child is reaped before
        // m_pid is cleared.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    m_pid = -1;
}

// Reads the whole file on each call and skips empty lines: "a\nb\npart" gives {"a", "b"}.
std::vector<std::string> NginxServer::accessLogLines() const {
    std::vector<std::string> lines;
    std::string whole = ReadWhole(m_prefix / "logs/access.log");
    // A line nginx is still writing is left for a later read.
    const size_t end = whole.rfind('\n');
    // Without any newline nothing is complete yet, so the result is empty.
    whole.resize(end == std::string::npos ? 0 : end + 1);
    std::istringstream text(whole);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// A line without exactly seven fields keeps only its text in `line`, with the other members at
// their defaults, so there is one entry for each line.
std::vector<NginxAccessEntry> NginxServer::accessLog() const {
    std::vector<NginxAccessEntry> entries;
    for (const std::string& line : accessLogLines()) {
        std::vector<std::string> fields = SplitTabs(line);
        NginxAccessEntry entry;
        entry.line = line;
        if (fields.size() == 7) {
            // Non-numeric text such as "-" parses as 0.
            entry.connection = std::strtoull(fields[0].c_str(), nullptr, 10);
            entry.connectionRequests = static_cast<unsigned>(std::strtoul(fields[1].c_str(), nullptr, 10));
            entry.method = fields[2];
            entry.uri = fields[3];
            entry.status = std::atoi(fields[4].c_str());
            entry.bodyBytes = std::strtoull(fields[5].c_str(), nullptr, 10);
            entry.range = fields[6];
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The check comes before the deadline test, so a timeout of 0 still looks once.
bool NginxServer::WaitForAccessLog(size_t count, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (accessLogLines().size() >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Rereads the whole log on each poll; a match at index 2 answers 3, which a caller can pass back
// as `from` to find the next request for the same uri.
size_t NginxServer::WaitForAccessLogOf(const std::string& uri, size_t from,
                                       std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::vector<NginxAccessEntry> log = accessLog();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].uri == uri) return i + 1;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Empty until the file exists, as ReadWhole answers for any unreadable file.
std::string NginxServer::errorLog() const { return ReadWhole(m_prefix / "logs/error.log"); }

}  // namespace QuorTest
