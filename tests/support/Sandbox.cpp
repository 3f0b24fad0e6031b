#include "support/Sandbox.h"

namespace kestrel::test {

Sandbox::Sandbox()
    : m_dir(core::ProgramDirectory::at(m_tmp.path()))
    , m_settings(core::Settings::defaults())
{
}

} // namespace kestrel::test
