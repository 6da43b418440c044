#pragma once
// A local stand-in for the SMS web service, over HTTPS with a certificate made for the test
// (or plain HTTP): it takes the form post to "/messages", checks the access key in the
// "Authorization: AccessKey" header and the recipient, records what it was sent, and can hand
// each accepted text on to the simulated controller's module (kyren-sim --sms-listen), as the
// mobile network would deliver it.
//
// Answers: 201 with a JSON receipt; 401 for a wrong key; 422 for a refused recipient; 400
// for a post without the form's fields.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"  // beside this file: the window tests include it by path

namespace kr::test {

// A self-signed certificate for 127.0.0.1 and its key, made by openssl in `dir`; empty paths
// (and the reason in `error`) when it could not be made.
struct TestCertificate {
    std::string cert, key, error;
};
inline TestCertificate makeTestCertificate(const std::filesystem::path& dir, const std::string& name) {
    TestCertificate c;
    c.cert = (dir / (name + ".crt")).string();
    c.key = (dir / (name + ".key")).string();
    const RunResult r = run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", c.key, "-out", c.cert},
                            ProcessOptions().withDeadline(std::chrono::seconds(30)));
    if (r.code != 0 || !std::filesystem::exists(c.cert)) {
        c.error = "openssl could not make a test certificate: " + r.err;
        c.cert.clear();
        c.key.clear();
    }
    return c;
}

class FakeSmsService {
public:
    struct Post {
        std::string authorization, recipients, originator, datacoding, body;
    };

    // cert and key empty: plain HTTP.
    FakeSmsService(const std::string& cert, const std::string& key, std::string accessKey)
        : key_(std::move(accessKey)) {
        if (cert.empty())
            server_ = std::make_unique<httplib::Server>();
        else
            server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        server_->Post("/messages", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ > 0) thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    ~FakeSmsService() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    FakeSmsService(const FakeSmsService&) = delete;
    FakeSmsService& operator=(const FakeSmsService&) = delete;

    bool running() const { return port_ > 0; }
    // The service's address, as --sms-url takes it.
    std::string url(const char* scheme = "https") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    // A post to this recipient is refused (422), as the service refuses an unknown number.
    void refuseRecipient(std::string number) { refused_ = std::move(number); }
    // Each accepted text goes on to the controller's module listening on this port.
    void deliverTo(int port) { deliverPort_ = port; }

    std::vector<Post> posts() const {
        std::lock_guard lk(m_);
        return posts_;
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        Post p;
        p.authorization = req.get_header_value("Authorization");
        p.recipients = req.get_param_value("recipients");
        p.originator = req.get_param_value("originator");
        p.datacoding = req.get_param_value("datacoding");
        p.body = req.get_param_value("body");
        {
            std::lock_guard lk(m_);
            posts_.push_back(p);
        }
        if (p.authorization != "AccessKey " + key_) {
            res.status = 401;
            res.set_content(R"j({"errors":[{"code":2,"description":"Request not allowed (incorrect access_key)"}]})j",
                            "application/json");
            return;
        }
        if (p.recipients.empty() || p.body.empty()) {
            res.status = 400;
            res.set_content(R"j({"errors":[{"code":9,"description":"no (correct) recipients found"}]})j", "application/json");
            return;
        }
        if (p.recipients == refused_) {
            res.status = 422;
            res.set_content(R"j({"errors":[{"code":21,"description":"Bad request","parameter":"recipients"}]})j",
                            "application/json");
            return;
        }
        if (deliverPort_ > 0) deliver(p.body);
        res.status = 201;
        res.set_content(R"j({"id":"e8077d803532c0b5937c639b60216938","recipients":{"totalCount":1,"totalSentCount":1}})j",
                        "application/json");
    }

    void deliver(const std::string& text) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(deliverPort_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string line = text + "\n";
            [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        }
        if (fd >= 0) ::close(fd);
    }

    std::string key_, refused_;
    int deliverPort_ = 0;
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex m_;
    std::vector<Post> posts_;
};

}  // namespace kr::test
