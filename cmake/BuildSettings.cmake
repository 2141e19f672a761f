# Build-time settings. Every build that is to share accounts files must use
# the same password key. The Hotmail endpoints default to names that cannot
# resolve, so that a default build never sends a login anywhere in the clear.
set(OMBREL_PASSWORD_KEY "k7#]!" CACHE STRING "Key that scrambles the stored account passwords")
set(OMBREL_HOTMAIL_LOGIN_SERVER "login-server.hotmail.invalid" CACHE STRING "Host the Hotmail login connects to")
set(OMBREL_HOTMAIL_LOGIN_HOST_HEADER "login.hotmail.invalid" CACHE STRING "Host header of the Hotmail login request")
set(OMBREL_HOTMAIL_MAIL_DOMAIN "hotmail.invalid" CACHE STRING "Mail domain sent in the Hotmail login form")
set(OMBREL_SUPPORT_MAIL_ADDRESS "support@ombrel.example" CACHE STRING "Address that bug reports are to be mailed to")
set(OMBREL_WEB_SITE_ADDRESS "https://ombrel.example/" CACHE STRING "The project's web site")
# The client ids of the desktop application registered with Google and with
# Microsoft for signing in to their mail servers. Empty: that provider is
# offered with a request for a client id of the user's own.
set(OMBREL_GOOGLE_CLIENT_ID "" CACHE STRING "Client id registered with Google for signing in")
set(OMBREL_GOOGLE_CLIENT_SECRET "" CACHE STRING "The secret Google gave with that client id (not confidential in a desktop program)")
set(OMBREL_MICROSOFT_CLIENT_ID "" CACHE STRING "Client id registered with Microsoft for signing in")

# The one reverse-DNS name of the application on the desktop: its menu entry,
# icon and software-centre description, and the class / app id of its windows.
set(OMBREL_APP_ID "example.ombrel.Ombrel")

# Escape for a C++ string literal.
function(ombrel_cxx_escape out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

foreach(name PASSWORD_KEY HOTMAIL_LOGIN_SERVER HOTMAIL_LOGIN_HOST_HEADER HOTMAIL_MAIL_DOMAIN
             SUPPORT_MAIL_ADDRESS WEB_SITE_ADDRESS GOOGLE_CLIENT_ID GOOGLE_CLIENT_SECRET
             MICROSOFT_CLIENT_ID)
  ombrel_cxx_escape(OMBREL_${name}_ESCAPED "${OMBREL_${name}}")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in
               ${PROJECT_BINARY_DIR}/generated/BuildConfig.h @ONLY)

# GCC 12 warns falsely on a string literal joined with a temporary string once
# it inlines (-Wrestrict at -O2 and above, its bug 105329). The programs' own
# code appends piece by piece instead; the tests and benchmarks, which build
# texts that way throughout, turn the warning off for their folder alone.
macro(ombrel_no_false_restrict_warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
  endif()
endmacro()
