// The sizing of a window the user cannot resize, against a real X server
// (Xvfb): its height follows the size given for its content both ways, also
// below the size it was made with and below the size its content would like.
#include "window_sizing.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern char** environ;

// GTK and the accessibility bus keep allocations for the life of the process,
// which the leak checker of the sanitizer build would report at its end.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libdbus-1.so\nleak:libatk-bridge-2.0.so\nleak:libfontconfig.so\n";
}

namespace tawnlit::shell {
namespace {

// Xvfb on a display it picks itself; stopped when the object goes.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                           "0", "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char digit = 0;
        while (pid_ > 0 && read(fds[0], &digit, 1) == 1 && digit != '\n') name_ += digit;
        close(fds[0]);
        if (!name_.empty()) name_.insert(0, ":");
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when Xvfb did not start.
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Lets GTK and the X server settle.
void settle() {
    for (int round = 0; round < 50; ++round) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        g_usleep(2000);
    }
}

int shown_height(GtkWidget* window) {
    int x = 0, y = 0, width = 0, height = 0;
    gdk_window_get_geometry(gtk_widget_get_window(window), &x, &y, &width, &height);
    return height;
}

// Content that, as a web view does with its document, would like at least
// the height it was last shown at.
void keep_asking_for_the_shown_height(GtkWidget* content, GdkRectangle* allocation, gpointer) {
    int width = 0;
    int height = 0;
    gtk_widget_get_size_request(content, &width, &height);
    if (allocation->height > height) {
        gtk_widget_set_size_request(content, -1, allocation->height);
    }
}

GtkWidget* sticky_content() {
    GtkWidget* content = gtk_drawing_area_new();
    g_signal_connect(content, "size-allocate", G_CALLBACK(&keep_asking_for_the_shown_height),
                     nullptr);
    return content;
}

// Gives `window` a holder of `height` with content in it, as the shell does
// for a page, and shows it.
GtkWidget* show_with_holder(GtkWidget* window, int height) {
    GtkWidget* holder = fixed_size_holder_new();
    gtk_container_add(GTK_CONTAINER(window), holder);
    set_fixed_content_size(GTK_WINDOW(window), holder, 360, height);
    gtk_container_add(GTK_CONTAINER(holder), sticky_content());
    gtk_widget_show_all(window);
    settle();
    return holder;
}

TEST(FixedContentSize, TheWindowFollowsItsContentUpAndDown) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_EQ(setenv("DISPLAY", display.name().c_str(), 1), 0);
    ASSERT_EQ(setenv("GDK_BACKEND", "x11", 1), 0);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    // As the shell makes the panel: its configured size as the default and as
    // the holder's request.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 620);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* holder = show_with_holder(window, 620);
    ASSERT_EQ(shown_height(window), 620);

    constexpr int heights[] = {700, 480, 300, 760, 200};
    for (const int height : heights) {
        SCOPED_TRACE(height);
        set_fixed_content_size(GTK_WINDOW(window), holder, 360, height);
        settle();
        EXPECT_EQ(shown_height(window), height);
    }

    // Content that goes and comes back (a page let go and made again) takes
    // the size given while there was none.
    gtk_widget_hide(window);
    gtk_container_remove(GTK_CONTAINER(holder), gtk_bin_get_child(GTK_BIN(holder)));
    set_fixed_content_size(GTK_WINDOW(window), holder, 360, 420);
    gtk_container_add(GTK_CONTAINER(holder), sticky_content());
    gtk_widget_show_all(window);
    settle();
    EXPECT_EQ(shown_height(window), 420);
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace tawnlit::shell
