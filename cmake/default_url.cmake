# The check of SYLVARAN_DEFAULT_URL, the update server a launcher uses when
# launcher.cfg names none: refused at configure time unless the launcher
# would accept it, with the reason. The launcher fetches plain http:// only
# from a loopback host and appends file names to the base, so the URL must be
# https:// (or http:// to localhost, 127.x.x.x or [::1]), name a host, end
# with "/", and hold no query and nothing that the C string of the build
# could not carry.

function(sylvaran_check_default_url url)
    set(reason "")
    if(url MATCHES "[ \t\r\n\"\\\\?#]")
        set(reason "it holds a space, a quote, a backslash, a query or a fragment")
    elseif(url MATCHES "^https://([^/]*)/")
        set(host "${CMAKE_MATCH_1}")
    elseif(url MATCHES "^http://([^/]*)/")
        set(host "${CMAKE_MATCH_1}")
        string(TOLOWER "${host}" lowered)
        string(REGEX REPLACE ":[0-9]+$" "" bare "${lowered}")
        if(NOT bare MATCHES "^(localhost|\\[::1\\]|127\\.[0-9]+\\.[0-9]+\\.[0-9]+)$")
            set(reason "plain http:// is only for a loopback host (localhost, 127.x.x.x, [::1]), "
                       "use https://")
            string(REPLACE ";" "" reason "${reason}")
        endif()
    elseif(url MATCHES "^[hH][tT][tT][pP][sS]?://[^/]*$")
        set(reason "it must end with \"/\" (the launcher appends file names to it)")
    else()
        set(reason "it must be an https:// URL, such as https://updates.example.org/")
    endif()
    if(reason STREQUAL "" AND host STREQUAL "")
        set(reason "it names no host")
    elseif(reason STREQUAL "" AND host MATCHES "@")
        set(reason "it must not carry a user name or a password")
    elseif(reason STREQUAL "" AND NOT url MATCHES "/$")
        set(reason "it must end with \"/\" (the launcher appends file names to it)")
    endif()
    if(NOT reason STREQUAL "")
        message(FATAL_ERROR "SYLVARAN_DEFAULT_URL \"${url}\" is refused: ${reason}.")
    endif()
endfunction()

# Run as a script (cmake -DURL=... -P default_url.cmake), it checks URL alone.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    sylvaran_check_default_url("${URL}")
endif()
