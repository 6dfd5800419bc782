// The filters the file dialogs hand to GTK's chooser, matched by GTK itself.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/ui/file_dialog.h"
#include "tests/gui/platform/ui/ui_test_support.h"

namespace wd::ui {
namespace {

class FileFilterTest : public test::GtkTest {};

// Whether the chooser would show a file of this name under the filter.
bool Shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST_F(FileFilterTest, PatternsMatchAsWindowsMatchesThem) {
  struct Case {
    const char* filter;  // the text form; its first filter is tried
    std::vector<const char*> shown, hidden;
  };
  const Case cases[] = {
      {"所有文件 (*.*)|*.*", {"README", "Makefile", "a.b.c", "photo.JPG", ".hidden", "报告"}, {}},
      {"PDF 文件 (*.pdf)|*.pdf",
       {"a.pdf", "B.PDF", "c.Pdf", "x.y.pdf"},
       {"README", "a.pdfx", "pdf", "a.txt"}},
      {"Pictures|*.png; *.JPG", {"x.png", "x.jpg", "X.JpG"}, {"x.gif", "png"}},
      {"Any|*", {"README", "a.b"}, {}},
      {"Dotted|*.*.bak", {"a.b.bak"}, {"a.bak"}},
  };
  for (const Case& c : cases) {
    const std::vector<FileFilter> filters = ParseFileFilter(c.filter);
    ASSERT_FALSE(filters.empty()) << c.filter;
    GtkFileFilter* filter = NewChooserFilter(filters.front());
    g_object_ref_sink(filter);
    EXPECT_EQ(gtk_file_filter_get_name(filter), filters.front().description);
    for (const char* name : c.shown) EXPECT_TRUE(Shows(filter, name)) << c.filter << " / " << name;
    for (const char* name : c.hidden)
      EXPECT_FALSE(Shows(filter, name)) << c.filter << " / " << name;
    g_object_unref(filter);
  }
}

}  // namespace
}  // namespace wd::ui
