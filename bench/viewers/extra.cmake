# The viewer benchmarks measure giflib and stb_image on the same pictures as their anchors.
find_package(GIF REQUIRED)
target_link_libraries(${exe} PRIVATE ${GIF_LIBRARIES} stb)
