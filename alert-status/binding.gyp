{
  "targets": [
    {
      "target_name": "alert-status",
      "sources": [
        "module.cpp",
        "query.cpp",
        "vendor/platform/linux/notification_center.cpp"
      ],
      "include_dirs": ["vendor"],
      "defines": ["NAPI_VERSION=8"],
      "cflags_cc": ["-std=c++20", "-fvisibility=hidden"],
      "cflags_cc!": ["-std=gnu++17", "-fno-exceptions"],
      "libraries": ["<!@(pkg-config --libs libsystemd)"]
    }
  ]
}
