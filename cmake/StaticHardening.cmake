# The standalone build: linked statically as a position-independent
# executable (-static-pie: glibc's start files relocate it wherever the
# kernel loads it), with full RELRO and immediate binding, the stack
# protector, stack-clash protection, _FORTIFY_SOURCE in optimized builds and,
# on x86, control-flow protection.
#
# -static-pie must be the only word about static or PIE linking: with
# -static as well, GCC links the non-PIE start file crtbeginT.o, whose
# absolute relocations ld refuses in a PIE, and a -pie after it makes the
# executable dynamic again.
set(hardening -fPIE -fstack-protector-strong -fstack-clash-protection
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  list(APPEND hardening -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND hardening -mbranch-protection=standard)
endif()
target_compile_options(rozori_core PRIVATE ${hardening})
target_compile_options(rozori PRIVATE ${hardening})
target_link_options(rozori PRIVATE -static-pie -Wl,-z,relro -Wl,-z,now)
