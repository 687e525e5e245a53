// Answers a chooser request as its title says: "choose" chooses the start folder, "crash" writes
// that choice and aborts, "close" ends without an answer, "fail" ends with an error, and "wait"
// waits until its standard input closes.
#include "chooser/ChooserRequest.h"

#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main()
{
    std::string line;
    if (!std::getline(std::cin, line)) {
        return 2;
    }
    const auto request = cvl::chooser::decodeRequest(QByteArray::fromStdString(line));
    if (!request) {
        return 2;
    }
    const QString mode = request->title;
    if (mode == QLatin1String("choose") || mode == QLatin1String("crash")) {
        std::printf(
            "%s%s\n", cvl::chooser::kChosenPrefix, QUrl::fromLocalFile(request->startFolder).toEncoded().constData());
        std::fflush(stdout);
        if (mode == QLatin1String("crash")) {
            std::abort();
        }
        return 0;
    }
    if (mode == QLatin1String("fail")) {
        return 3;
    }
    if (mode == QLatin1String("wait")) {
        std::printf("%s\n", cvl::chooser::kShownLine);
        std::fflush(stdout);
        while (std::getline(std::cin, line)) { }
    }
    return 0;
}
