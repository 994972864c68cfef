# ODFLASH_SANITIZE: empty, "address" (AddressSanitizer with
# UndefinedBehaviorSanitizer) or "thread" (ThreadSanitizer). Native only.
set(ODFLASH_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")
if(ODFLASH_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ODFLASH_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ODFLASH_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ODFLASH_SANITIZE must be empty, address or thread")
endif()
