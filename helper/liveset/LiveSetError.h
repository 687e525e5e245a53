#pragma once

#include <QString>

#include <stdexcept>

namespace cvl::helper {

// Why a set could not be written or read. what() is a sentence for the log and the user.
struct LiveSetError : std::runtime_error {
    enum class Kind {
        unwritable, // the file or its temporary could not be made (what() carries the system's reason)
        exists, // a file is already at the path; it is never replaced
        notALiveSet, // the bytes are no Live set (not gzip nor XML, or XML of something else)
        unreadable, // the file cannot be read, or its gzip stream or XML is damaged
        unsupported, // a Live set this code does not handle, or a document the writer cannot express
    };
    LiveSetError(Kind kind, const QString& message, int systemError = 0)
        : std::runtime_error(message.toStdString())
        , kind(kind)
        , systemError(systemError)
    {
    }
    Kind kind;
    // The errno value an unwritable file failed with (0: none), so a full disk is told from the rest.
    int systemError = 0;
};

} // namespace cvl::helper
