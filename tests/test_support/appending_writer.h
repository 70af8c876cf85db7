// Another program that holds a file open for appending, as a logger does: a
// child process that opens the file at once and appends a line each time
// the test tells it to. The file stays open in it until the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class AppendingWriter {
public:
    // Returns once the child holds the file open.
    explicit AppendingWriter(const std::string& path)
    {
        int command[2], answer[2];
        if (::pipe2(command, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls that are safe after a fork of a threaded process.
            ::close(command[1]);
            ::close(answer[0]);
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            char ok = fd >= 0 ? 'y' : 'n';
            if (::write(answer[1], &ok, 1) != 1 || fd < 0)
                ::_exit(1);
            char buffer[4096];
            for (;;) {
                std::uint32_t size = 0;
                if (ReadAll(command[0], &size, sizeof size) != sizeof size || size > sizeof buffer)
                    ::_exit(0);
                if (ReadAll(command[0], buffer, size) != size)
                    ::_exit(1);
                ok = ::write(fd, buffer, size) == static_cast<ssize_t>(size) ? 'y' : 'n';
                if (::write(answer[1], &ok, 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(command[0]);
        ::close(answer[1]);
        m_command = command[1];
        m_answer = answer[0];
        EXPECT_TRUE(Answered()) << "the writer cannot open " << path;
    }
    ~AppendingWriter()
    {
        if (m_command >= 0)
            ::close(m_command);
        if (m_answer >= 0)
            ::close(m_answer);
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    AppendingWriter(const AppendingWriter&) = delete;
    AppendingWriter& operator=(const AppendingWriter&) = delete;

    pid_t Pid() const { return m_pid; }
    // Appends text through the child's own handle; returns once written.
    void Append(const std::string& text)
    {
        const auto size = static_cast<std::uint32_t>(text.size());
        ASSERT_EQ(::write(m_command, &size, sizeof size), static_cast<ssize_t>(sizeof size));
        ASSERT_EQ(::write(m_command, text.data(), size), static_cast<ssize_t>(size));
        EXPECT_TRUE(Answered()) << "the writer could not append";
    }

private:
    static std::size_t ReadAll(int fd, void* data, std::size_t size)
    {
        auto* p = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, p + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
    bool Answered()
    {
        char ok = 0;
        return ::read(m_answer, &ok, 1) == 1 && ok == 'y';
    }

    pid_t m_pid = -1;
    int m_command = -1;
    int m_answer = -1;
};
