#pragma once

#include <filesystem>
#include <string>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Makes a file unreadable while the object lives: its mode becomes 0, and a test running as
// root gives up, for the calling thread, the two capabilities that let it read past the mode
// (the file system checks each thread's own). Both come back at the end.
class UnreadableFile {
public:
    explicit UnreadableFile(std::string path)
        : m_path(std::move(path))
    {
        struct stat info;
        if (::stat(m_path.c_str(), &info) == 0)
            m_mode = info.st_mode & 07777;
        ::chmod(m_path.c_str(), 0);
        if (::geteuid() != 0)
            return;
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~UnreadableFile()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
        ::chmod(m_path.c_str(), m_mode);
    }
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

private:
    std::string m_path;
    mode_t m_mode = 0644;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};
