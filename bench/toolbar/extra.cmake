# The toolbar benchmark runs over the client's own compiled resources.
target_compile_definitions(${exe} PRIVATE TWCLIENT_RESOURCES="${CMAKE_BINARY_DIR}/programs/twclient.rsrc")
add_dependencies(${exe} twclient)
