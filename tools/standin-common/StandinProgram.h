#pragma once

// The program around a stand-in service: its whole-number options, and serving on loopback until
// SIGINT or SIGTERM with the first line printed saying where ("listening 127.0.0.1:PORT").

#include "standin-common/StandinHttp.h"

#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include <pthread.h>

namespace cvl::standin {

class StandinProgram {
public:
    // Blocks the stop signals in every thread started from here on: one thread takes them with
    // sigwait, so stopping runs as ordinary code. Made before the service starts any thread.
    StandinProgram(int argc, char** argv, const char* usage)
        : m_argc(argc)
        , m_argv(argv)
        , m_usage(usage)
    {
        sigemptyset(&m_stopSignals);
        sigaddset(&m_stopSignals, SIGINT);
        sigaddset(&m_stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_stopSignals, nullptr);
    }

    // The whole number after the option at `i` (which moves past it); a missing or malformed one
    // ends the program with the usage.
    long long number(int& i) const
    {
        long long out = 0;
        if (i + 1 >= m_argc || !parse(m_argv[i + 1], out)) {
            std::cerr << m_argv[i] << " needs a whole number\n" << m_usage;
            std::exit(2);
        }
        ++i;
        return out;
    }

    // The answer to an argument no option took: the usage for --help, an error otherwise.
    int unknown(const std::string& argument) const
    {
        if (argument == "--help" || argument == "-h") {
            std::cout << m_usage;
            return 0;
        }
        std::cerr << "unknown argument: " << argument << "\n" << m_usage;
        return 2;
    }

    // Serves `server` on 127.0.0.1:`port` (0: a free one) until a stop signal, which calls `shutdown`
    // and ends the server. A port another program holds is an error (exit status 1): the shared
    // loopback bind never shares the port, so a fixed port's requests are never split with another
    // service already there.
    int serve(httplib::Server& server, long long port, const std::function<void()>& shutdown)
    {
        if (port < 0 || port > 65535) {
            std::cerr << "--port is required (0 picks a free port)\n" << m_usage;
            return 2;
        }
        const int bound = bindLoopback(server, static_cast<int>(port));
        if (bound <= 0) {
            std::cerr << "could not listen on 127.0.0.1:" << port << "\n";
            return 1;
        }
        std::cout << "listening 127.0.0.1:" << bound << std::endl;
        std::thread stopper([this, &server, shutdown] {
            int signal = 0;
            sigwait(&m_stopSignals, &signal);
            shutdown();
            server.stop();
        });
        stopper.detach();
        server.listen_after_bind();
        return 0;
    }

private:
    static bool parse(const std::string& text, long long& out)
    {
        try {
            std::size_t used = 0;
            out = std::stoll(text, &used);
            return used == text.size() && out >= 0;
        } catch (...) {
            return false;
        }
    }

    int m_argc;
    char** m_argv;
    const char* m_usage;
    sigset_t m_stopSignals {};
};

} // namespace cvl::standin
