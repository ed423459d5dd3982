// nervakol: lists a raw program-memory image of an SM600x/6010 controller.

#include <new>
#include <string_view>
#include <vector>

#include "analysis/large_memory.h"
#include "engine/output_sink.h"
#include "front/program.h"
#include "platform/platform.h"

namespace {

class StandardOutput final : public nervakol::OutputSink {
public:
    bool failed() const override { return failed_; }

private:
    // A listing past its first 1 MiB goes on in blocks of 1 MiB, which a
    // file takes faster; a shorter one never pays for the larger buffer.
    void makeRoom(std::size_t n) override {
        OutputSink::makeRoom(n);
        if (++handedOver_ == 4) {
            try {
                resizeBuffer(std::size_t{1} << 20);
            } catch (const std::bad_alloc&) {
                // Short of memory (threads' stacks take it too): the buffer
                // it has does.
            }
        }
    }
    // After a failed write nothing more is sent; the exit status reports it.
    void deliver(const char* data, std::size_t size) override {
        if (!failed_ && !nervakol::platform::writeOutput(data, size)) {
            failed_ = true;
        }
    }
    bool failed_ = false;
    unsigned handedOver_ = 0;  // full buffers written
};

class StandardError final : public nervakol::OutputSink {
public:
    StandardError() : OutputSink(4096) {}

private:
    void deliver(const char* data, std::size_t size) override {
        nervakol::platform::writeDiagnostic(std::string_view(data, size));
    }
};

class StandardInput final : public nervakol::CommandReader {
public:
    bool typed() const override { return terminal_; }

private:
    std::size_t fill(char* buffer, std::size_t size) override { return nervakol::platform::readInput(buffer, size); }
    bool terminal_ = nervakol::platform::standardInputIsTerminal();
};

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string_view> arguments;
        for (int i = 1; i < argc; ++i) {
            arguments.emplace_back(argv[i]);
        }
        nervakol::setLargeMemory({nervakol::platform::allocateZeroed, nervakol::platform::release});
        StandardOutput out;
        StandardError errors;
        StandardInput commands;
        int status = nervakol::runProgram(arguments, out, errors, commands);
        errors.flush();
        out.flush();
        if (out.failed()) {
            nervakol::platform::writeDiagnostic("nervakol: cannot write to standard output\n");
            status = nervakol::exitFailure;
        }
        return status;
    } catch (const std::bad_alloc&) {
        // Too little memory for the program's own buffers, before any run
        // could say so: the message every allocation failure gives.
        constexpr std::string_view message = "Memory allocation error.\n";
        nervakol::platform::writeOutput(message.data(), message.size());
        nervakol::platform::writeDiagnostic("nervakol: not enough memory to start\n");
        return nervakol::exitFailure;
    }
}
