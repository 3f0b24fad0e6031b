#include "support/Sandbox.h"

namespace kestrel::test {

Sandbox::Sandbox()
    : m_dir(core::ProgramDirectory::at(m_tmp.path()))
    , m_settings(core::Settings::defaults())
{
    m_settings.passwordHashRounds = 2; // the hash format is the same; tests need not wait for it
}

} // namespace kestrel::test
