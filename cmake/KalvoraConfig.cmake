# Build configuration of KalvoraV5: hosts, ports and key material.
# Every value is defined here once; the generated header KalvoraConfig.h hands
# them to the sources. Tests and the demo lab override the hosts and ports on
# the cmake command line (-DKV_ORDER_HOST=127.0.0.1:PORT ...).

set(KV_ORDER_HOST        "bestellung.tarnwell.de" CACHE STRING "Host (and optional :port) of the order server")
set(KV_ORDER_PUBLIC_NAME "Tarnwell"               CACHE STRING "Name of the order server shown to the customer")
set(KV_CONTENT_HOST      "inhalte.tarnwell.de"    CACHE STRING "Host (and optional :port) of the content server")
set(KV_ORG_DOMAIN        "tarnwell.de"            CACHE STRING "Organisation domain")
set(KV_UPLOAD_PORT       "443"                    CACHE STRING "First port of the picture upload")
set(KV_UPLOAD_PORT_ALT   "8443"                   CACHE STRING "Second port of the picture upload")

# Key pair that protects stored credentials, tokens and graphic projects.
set(KV_TOKEN_KEY    "5d0e7a93c1f84b26e0a9d7c3158f6b42" CACHE STRING "Token key text")
set(KV_TOKEN_IV     "09b6e2d4a7f3815c6d2e9b0a47c1f358" CACHE STRING "Token IV text")
# Key pair of the user name and password sent to the order server.
set(KV_ORDERAPI_KEY "E1C08B36F2D94A7513BE8F60C92D4A1E" CACHE STRING "Order-API key text")
set(KV_ORDERAPI_IV  "3e8c0f1a6d29b7e45c0d8a3f91b6e270" CACHE STRING "Order-API IV text")
# Bearer token of the content server, encrypted with the token pair (Base64).
set(KV_CONTENT_TOKEN_ENC
    "yiBYrjxA4CCslYn3FnH2gtfKKnsFuXMSrOlFp2GavkF1XBQiVRCWehwbAFJw/578NU7dPn1sb1dxVUaSQVKfqxRv3ipvTJAJ/cQ3YtDzCNZBstpJSXA9OrH4VFQk8Ec+wNIxvcCDb7M6w2LFQByWoDoMqR00LB6KPt3TwUos0ZpAC19YkeaestDFGwmqu1vVa0DKKlm3y8wxmtjdhI3yBm6ibrTKQPjqW3J589z3eRqnvnyvfrrUBmJNjQZZ5rXYB4RAVsHIwBqcwXuLVOfoOyGIS3L47EVQLs+G9EOxcm2P0l79i8GN8KEDQjfkqgHYMMSi0UUQ29ha8JhGLWKnjA=="
    CACHE STRING "Encrypted content-server token")

# Extra certificate authority (PEM file) that the program trusts besides the
# system's; empty in a release build, set to the demo lab's authority by the
# demo run script.
set(KV_EXTRA_CA_FILE "" CACHE STRING "Additional trusted CA certificate file (PEM)")

# The updater: the address of its feed (empty: https://<content host>/updates/kalvora-mac.xml)
# and the Ed25519 public key of releases (Base64 of 32 bytes; empty: the
# build makes a demo key pair in the build folder).
set(KV_UPDATE_FEED_URL   "" CACHE STRING "Address of the update feed (https)")
set(KV_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of releases, Base64")
if(KV_UPDATE_FEED_URL STREQUAL "")
  set(KV_UPDATE_FEED_EFFECTIVE "https://${KV_CONTENT_HOST}/updates/kalvora-mac.xml")
else()
  set(KV_UPDATE_FEED_EFFECTIVE "${KV_UPDATE_FEED_URL}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/KalvoraConfig.h.in
               ${CMAKE_BINARY_DIR}/generated/KalvoraConfig.h @ONLY)
add_library(kv_config INTERFACE)
target_include_directories(kv_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
