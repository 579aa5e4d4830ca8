// The escaping of control bytes in names shown to the user.
#include "platform/shown_name.h"

std::string shown_name(const char* name) {
    std::string shown;
    for (const char* p = name; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F) {
            shown += *p;
            continue;
        }
        shown += '\\';
        shown += static_cast<char>('0' + (c >> 6));
        shown += static_cast<char>('0' + ((c >> 3) & 7));
        shown += static_cast<char>('0' + (c & 7));
    }
    return shown;
}
