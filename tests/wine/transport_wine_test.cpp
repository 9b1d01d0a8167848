#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "broker/transport.h"

namespace kestrine {
namespace {

using namespace std::chrono_literals;

// A listener on 127.0.0.1 (any free port) through Winsock itself, for the transport to reach.
struct TListener {
    TListener() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        Socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        ::bind(Socket, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(Socket, 4);
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &size);
        Port = ntohs(address.sin_port);
    }
    ~TListener() { ::closesocket(Socket); }
    SOCKET Socket;
    int Port = 0;
};

TEST(TransportUnderWine, ConnectsToALoopbackListenerAndReceivesUntilTheDeadline) {
    TListener listener;
    ASSERT_NE(listener.Port, 0);
    TSocket socket = CreateStreamSocket6();
    ASSERT_NE(socket, kInvalidSocket);
    ASSERT_TRUE(SetV6Only(socket, false));
    sockaddr_storage local{};
    sockaddr_storage remote{};
    ASSERT_TRUE(
        ConnectByName(socket, "127.0.0.1", std::to_string(listener.Port), 5s, local, remote))
        << LastSocketError();
    const SOCKET peer = ::accept(listener.Socket, nullptr, nullptr);
    ASSERT_NE(peer, INVALID_SOCKET);

    ASSERT_TRUE(SendAll(socket, "ping", 4, std::chrono::steady_clock::now() + 5s));
    char buffer[16];
    ASSERT_EQ(::recv(peer, buffer, sizeof buffer, 0), 4);
    ASSERT_EQ(::send(peer, "pong", 4, 0), 4);
    ASSERT_EQ(ReceiveBlock(socket, buffer, sizeof buffer, std::chrono::steady_clock::now() + 5s),
              4);
    EXPECT_EQ(std::string(buffer, 4), "pong");

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(ReceiveBlock(socket, buffer, sizeof buffer, began + 300ms), -1);
    EXPECT_EQ(LastSocketError(), kSocketTimedOut);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 5s);
    EXPECT_FALSE(ClosedByPeer(socket));

    ::closesocket(peer);
    EXPECT_EQ(ReceiveBlock(socket, buffer, sizeof buffer, std::chrono::steady_clock::now() + 5s),
              0);
    CloseSocket(socket);
}

TEST(TransportUnderWine, NobodyListeningIsTheRefusedCode) {
    int port = 0;
    {
        TListener gone;
        port = gone.Port;
    }
    EXPECT_TRUE(LoopbackPortFree(port));
    TSocket socket = CreateStreamSocket6();
    ASSERT_TRUE(SetV6Only(socket, false));
    sockaddr_storage local{};
    sockaddr_storage remote{};
    EXPECT_FALSE(ConnectByName(socket, "127.0.0.1", std::to_string(port), 5s, local, remote));
    EXPECT_EQ(LastSocketError(), 10061);  // WSAECONNREFUSED
    CloseSocket(socket);
}

}  // namespace
}  // namespace kestrine
