# Helpers shared by every CMakeLists of the project.

# Linking: LLVM's lld (or else GNU gold) in place of the default linker where
# the compiler can use it; the tests alone link more than a hundred programs
# against the same libraries.
option(KV_FAST_LINKER "Link with lld or gold where available" ON)
if(KV_FAST_LINKER AND NOT CMAKE_CXX_FLAGS MATCHES "-fuse-ld=")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KV_HAVE_LD_LLD)
  if(KV_HAVE_LD_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    check_linker_flag(CXX -fuse-ld=gold KV_HAVE_LD_GOLD)
    if(KV_HAVE_LD_GOLD)
      add_link_options(-fuse-ld=gold)
    endif()
  endif()
endif()

# Warnings for our own code.
function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A shared-code library: static, position independent, linked into each
# deliverable that compiles it in.
function(kv_add_shared_library target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PUBLIC kv_config)
  kv_warnings(${target})
endfunction()

# A plugin: a module library in bin/plugins, loadable by its file name
# without extension ("plugins/<name>").
function(kv_add_plugin target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
      PREFIX ""
      LIBRARY_OUTPUT_DIRECTORY ${KV_PLUGIN_DIR})
  target_link_libraries(${target} PRIVATE kv_config kv_interfaces)
  kv_warnings(${target})
endfunction()

# add_subdirectory for every direct child of DIR that has a CMakeLists.txt,
# so that new components need no edit of a shared list.
function(kv_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Precompiled headers: the Qt and standard headers that nearly every file of
# the project includes, compiled once by kv_pch and reused by every target of
# ours that uses Qt (see kv_precompile_headers below). The list names system
# headers only: a precompiled header holding a header of ours (or a generated
# one) would rebuild everything whenever it changes. Qt Test's headers stay
# out: they read the per-folder QT_TESTCASE_* defines, which would make the
# header unusable for all tests but the owner's.
option(KV_PCH "Precompile the common Qt and standard headers" ON)
set(KV_PCH_HEADERS
    <algorithm> <cmath> <functional> <memory> <optional> <utility> <vector>
    <QtCore/QtCore>
    <QtGui/QColor> <QtGui/QGuiApplication> <QtGui/QIcon> <QtGui/QImage> <QtGui/QImageReader>
    <QtGui/QPainter> <QtGui/QPixmap>
    <QtWidgets/QApplication> <QtWidgets/QComboBox> <QtWidgets/QDialog> <QtWidgets/QHBoxLayout>
    <QtWidgets/QHeaderView> <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMessageBox>
    <QtWidgets/QProgressBar> <QtWidgets/QPushButton> <QtWidgets/QRadioButton> <QtWidgets/QScrollBar>
    <QtWidgets/QSpinBox> <QtWidgets/QStackedWidget> <QtWidgets/QTableView> <QtWidgets/QToolButton>
    <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>
    <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply> <QtNetwork/QNetworkRequest>
    <QtNetwork/QSslConfiguration>)

# ccache caches the compilations that use the precompiled header only when
# told that the header's defines and time stamps are safe to hash as they
# are (and GCC hands it the header through -fpch-preprocess).
set(KV_PCH_CCACHE_SLOPPINESS pch_defines,time_macros,include_file_mtime,include_file_ctime)

# ccache's depend mode: on a miss it runs only the compiler and takes the
# included files from the compiler's dependency file (both generators have
# the compiler write one), instead of running the preprocessor first. The
# preprocessor run cost about a third of the compile time of a source that
# uses the precompiled header, on every compile of an empty cache.
set(kv_ccache_env CCACHE_DEPEND=1)
if(KV_PCH)
  list(APPEND kv_ccache_env CCACHE_SLOPPINESS=${KV_PCH_CCACHE_SLOPPINESS})
endif()
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # The plain env program starts faster than cmake -E env, once per compile.
  find_program(KV_ENV_PROGRAM env)
  if(KV_ENV_PROGRAM)
    set(kv_env_launcher ${KV_ENV_PROGRAM})
  else()
    set(kv_env_launcher ${CMAKE_COMMAND} -E env)
  endif()
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache")
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${kv_env_launcher} ${kv_ccache_env} ${CMAKE_${lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
  if(KV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endif()

if(KV_PCH)
  # The owner: compiled with the flags of every target of ours (position
  # independent, the warnings and sanitizers of kv_warnings), so that the
  # others can reuse its header.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/kv_pch.cpp
       CONTENT "// Owner of the precompiled headers shared by the project's targets.\n")
  add_library(kv_pch OBJECT ${CMAKE_BINARY_DIR}/pch/kv_pch.cpp)
  set_target_properties(kv_pch PROPERTIES
      AUTOMOC OFF AUTOUIC OFF AUTORCC OFF UNITY_BUILD OFF POSITION_INDEPENDENT_CODE ON)
  # GCC takes a precompiled header only where every macro defined for it is
  # defined alike: so the owner gets Qt Core's defines, which all users
  # share, and only the include folders of the other modules, not their
  # QT_<MODULE>_LIB defines.
  target_link_libraries(kv_pch PRIVATE Qt6::Core)
  target_include_directories(kv_pch SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
      $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>
      $<TARGET_PROPERTY:Qt6::Network,INTERFACE_INCLUDE_DIRECTORIES>)
  kv_warnings(kv_pch)
  target_precompile_headers(kv_pch PRIVATE ${KV_PCH_HEADERS})
endif()

# True in OUT when TARGET links a Qt module, directly or through its libraries.
function(kv_links_qt target out)
  set(todo ${target})
  set(seen "")
  set(found OFF)
  while(todo)
    list(POP_FRONT todo t)
    if(t MATCHES "^\\$<LINK_ONLY:(.+)>$" OR t MATCHES "^\\$<LINK_LIBRARY:[^,>]+,(.+)>$")
      set(t ${CMAKE_MATCH_1})
    endif()
    if(t IN_LIST seen OR t MATCHES "^::@" OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::")
      set(found ON)
      break()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(libs)
        list(APPEND todo ${libs})
      endif()
    endif()
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The targets defined in DIR and its sub-folders.
function(kv_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kv_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists, when every target exists:
# every library, plugin and program of ours that uses Qt reuses kv_pch's
# precompiled header, so that new folders and tests get it without an edit.
# A target keeps a precompiled header of its own when it sets one, and does
# without when its property KV_NO_PCH is true. Qt's resource objects
# (<target>_resources_N) hold no code that would profit, nor anything that
# moc or uic would read: they run without AUTOMOC and AUTOUIC.
function(kv_precompile_headers)
  kv_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    if(target MATCHES "_resources_[0-9]+$")
      # Nothing to moc or uic in the compiled resource data either.
      set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT KV_PCH
       OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target STREQUAL "kv_pch")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(skip ${target} KV_NO_PCH)
    if(own OR reuse OR skip)
      continue()
    endif()
    kv_links_qt(${target} uses_qt)
    if(uses_qt)
      # (CMake adds -Winvalid-pch: a header that other flags make unusable
      # is named in the build log.)
      target_precompile_headers(${target} REUSE_FROM kv_pch)
      # Loading the header costs more than it saves in the small file of
      # the moc output (empty for most tests).
      get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen_dir)
        get_target_property(binary_dir ${target} BINARY_DIR)
        set(autogen_dir ${binary_dir}/${target}_autogen)
      endif()
      set_source_files_properties(${autogen_dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# moc reads neither the C nor the C++ library's headers (see kv_moc.sh.in):
# set on every target of ours that runs moc, once every target exists.
# KV_FAST_MOC=OFF hands moc every include folder of the target.
option(KV_FAST_MOC "Let moc skip the compiler's own include folders" ON)
function(kv_moc_own_headers)
  if(NOT KV_FAST_MOC OR NOT TARGET Qt6::moc OR CMAKE_HOST_WIN32
     OR NOT CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    return()
  endif()
  get_target_property(KV_MOC_REAL Qt6::moc LOCATION)
  set(KV_MOC_DROP_PATTERN "")
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    if(KV_MOC_DROP_PATTERN)
      string(APPEND KV_MOC_DROP_PATTERN "|")
    endif()
    string(APPEND KV_MOC_DROP_PATTERN "'${dir}'|'${dir}/'")
  endforeach()
  set(wrapper ${CMAKE_BINARY_DIR}/moc/kv_moc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/kv_moc.sh.in ${wrapper} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
  # The moc files are made again when moc is newer than they are: so a new
  # moc (an update of Qt) makes the wrapper newer too.
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KV_MOC_REAL})
  if("${KV_MOC_REAL}" IS_NEWER_THAN "${wrapper}")
    file(TOUCH ${wrapper})
  endif()
  kv_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
      endif()
    endif()
  endforeach()
endfunction()
