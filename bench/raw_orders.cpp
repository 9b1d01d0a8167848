// raw_orders PORT FROM TO: the baseline client of bench_cli_orders. Signs on as the plain demo
// user, creates the context and sends the order query for the internal dates FROM and TO, as
// kestrine-cli does, and reads the whole reply into one block, keeping nothing. Prints the
// reply's bytes; exits 1 when an exchange failed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/raw_client.h"
#include "broker/cipher.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: raw_orders PORT FROM TO\n");
        return 2;
    }
    const int fd = ConnectTo(std::atoi(argv[1]));
    if (fd < 0) {
        return 1;
    }
    std::vector<char> block(1 << 20);
    const kestrine::TCipherTable& table = kestrine::TCipherTable::Default();
    const std::string signOn =
        RpcRequest("YQS AV CODE", {kestrine::CipherEncode("DEMO1PAT;PATVERIFY1", table)});
    const std::string context =
        RpcRequest("ZNV CREATE CONTEXT", {kestrine::CipherEncode("KWYHL GUI", table)});
    if (Exchange(fd, signOn, block) == 0 || Exchange(fd, context, block) == 0) {
        return 1;
    }
    const std::size_t bytes =
        Exchange(fd, RpcRequest("KWYHL LIST", {argv[2], argv[3], "", "", ""}), block);
    close(fd);
    std::printf("%zu\n", bytes);
    return bytes == 0 ? 1 : 0;
}
