#pragma once

// A scripted STUN/TURN server on 127.0.0.1 for the answers a real relay will not give. It builds its
// datagrams byte by byte with its own code, so that a fault in the probe's codec cannot hide behind a shared
// one.

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace Kestova::Testing::Relay {

class StunResponder {
public:
    // Given a request, the datagrams to send back (none: stay silent).
    using Script = std::function<std::vector<QByteArray>(const QByteArray& request)>;

    explicit StunResponder(Script script);
    ~StunResponder();

    int Port() const { return port_; }
    int Requests() const { return requests_; }

    // Helpers to write answers.
    static std::uint16_t Type(const QByteArray& request);
    static QByteArray Id(const QByteArray& request);
    static QByteArray Attribute(std::uint16_t type, const QByteArray& value);
    // A message of `type` with the given attributes (already padded) and transaction id.
    static QByteArray Message(std::uint16_t type, const QByteArray& id, const QByteArray& attributes);
    // The same with MESSAGE-INTEGRITY made with `key` (HMAC-SHA1), optionally spoiled.
    static QByteArray Signed(std::uint16_t type, const QByteArray& id, const QByteArray& attributes,
                             const QByteArray& key, bool spoil = false);
    static QByteArray ErrorCode(int code);
    // XOR-MAPPED/RELAYED-ADDRESS value for 127.0.0.1:port.
    static QByteArray XorLoopback(int port);
    static QByteArray PlainLoopback(int port);
    static QByteArray Md5Key(const QByteArray& text);

private:
    void Run();

    Script script_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

} // namespace Kestova::Testing::Relay
