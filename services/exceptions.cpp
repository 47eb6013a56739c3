/*
 * Gives reports the class name and message of any caught exception: kiv exceptions answer through
 * their own virtual methods, others through their runtime type and what().
 */
#include "services/exceptions.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace kiv {

QString ExceptionClassName(const std::exception &e)
{
    if (auto *k = dynamic_cast<const Exception *>(&e))
        return k->ClassName();
    int status = 0;
    // The demangled buffer is released with std::free; when demangling fails, the raw typeid name
    // is shown.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : typeid(e).name());
}

QString ExceptionMessage(const std::exception &e)
{
    if (auto *k = dynamic_cast<const Exception *>(&e))
        return k->Message();
    return QString::fromUtf8(e.what());
}

} // namespace kiv
