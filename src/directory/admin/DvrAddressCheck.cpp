#include "directory/admin/DvrAddressCheck.h"

#include "core/EngineIntervals.h"
#include "core/Settings.h"
#include "dvr/AddressResolver.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

namespace kestrel::directory::admin {

bool isUsableDvrAddress(const QString &address, const AddressResolve &resolve)
{
    if (address.trimmed().isEmpty() || !resolve)
        return false;
    // The task owns copies of what it reads; the caller's events go on being served meanwhile.
    std::future<std::uint32_t> result
        = std::async(std::launch::async, [resolve, text = address] { return resolve(text); });
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    const std::uint32_t value = result.get();
    if (value == dvr::AddressResolver::Invalid)
        return false;
    const bool dotted
        = std::all_of(address.begin(), address.end(), [](QChar c) { return c == u'.' || (c >= u'0' && c <= u'9'); });
    // A dotted text gives all bits only when its fourth part is above 255 (or it is the
    // broadcast address): neither names a DVR. For a name, all bits means "no answer yet".
    return !(dotted && value == dvr::AddressResolver::QueryFailed);
}

DvrDirectory::AddressCheck resolvingAddressCheck(const core::Settings &settings)
{
    auto resolver = std::make_shared<const dvr::AddressResolver>(
        settings, dvr::AddressResolver::Timing::from(core::EngineIntervals {}));
    return [resolver](const QString &address) {
        return isUsableDvrAddress(address, [resolver](const QString &text) { return resolver->resolve(text); });
    };
}

} // namespace kestrel::directory::admin
