// The engine application: languages, its own web context on one in-memory store, and the
// web-process extension started from the program folder with its initialization data.
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "platform/engine/process_message.h"
#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

TEST(EngineAppLanguages, TagsInOrderWithoutQualityValues) {
  struct Case {
    const char* list;
    std::vector<std::string> expected;
  };
  // Tags are split on commas and trimmed, their ;q= weights are dropped, and empty entries are
  // skipped. For example, " de-DE ; q=0.5 , fr " gives de-DE and fr, "zh-CN,,en" gives two tags,
  // and an empty list gives none.
  const Case cases[] = {
      {"zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7", {"zh-CN", "zh", "en-US", "en"}},
      {"en", {"en"}},
      {" de-DE ; q=0.5 , fr ", {"de-DE", "fr"}},
      {"zh-CN,,en", {"zh-CN", "en"}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EngineApp::PreferredLanguages(c.list), c.expected) << c.list;
}

TEST(ProcessMessageArgs, RoundTripAndForeignShapes) {
  // Whole: NUL characters and bytes that are no UTF-8 included.
  const std::vector<std::string> args{"", "一二三", std::string("a\0b", 3), "\xFF\xFEx"};
  // ref_sink takes ownership of the floating result, so the unref below frees it.
  GVariant* variant = g_variant_ref_sink(ArgsToVariant(args));
  // Each argument is an array of bytes, which lets any byte value pass through unchanged.
  EXPECT_TRUE(g_variant_is_of_type(variant, G_VARIANT_TYPE("aay")));
  EXPECT_EQ(ArgsFromVariant(variant), args);
  g_variant_unref(variant);
  // A null variant reads as no arguments.
  EXPECT_TRUE(ArgsFromVariant(nullptr).empty());

  // Written in GVariant's own form, byte for byte, also where the offsets widen.
  const std::vector<std::vector<std::string>> shapes{
      {},
      {""},
      {"", ""},
      {std::string(254, 'a')},
      {std::string(255, 'a')},
      {std::string(100, 'a'), std::string(153, 'b')},
      {std::string(100, 'a'), std::string(154, 'b')},
      {std::string(65533, 'a')},
      {std::string(65534, 'a')},
      {std::string(70000, 'a'), "", "x"},
  };
  // For each shape, GVariant's own builder makes the expected value. ArgsToVariant's bytes must
  // equal its bytes exactly, be in normal form, and read back both as strings and as views.
  for (const std::vector<std::string>& shape : shapes) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("aay"));
    for (const std::string& arg : shape) {
      g_variant_builder_add_value(
          &builder, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, arg.data(), arg.size(), 1));
    }
    GVariant* expected = g_variant_ref_sink(g_variant_builder_end(&builder));
    GVariant* written = g_variant_ref_sink(ArgsToVariant(shape));
    const std::string_view expectedData(static_cast<const char*>(g_variant_get_data(expected)),
                                        g_variant_get_size(expected));
    const std::string_view writtenData(static_cast<const char*>(g_variant_get_data(written)),
                                       g_variant_get_size(written));
    EXPECT_EQ(writtenData, expectedData) << shape.size() << " arguments";
    EXPECT_TRUE(g_variant_is_normal_form(written));
    EXPECT_EQ(ArgsFromVariant(written), shape);
    // ArgViews gives views into the variant's data that equal the inputs element by element.
    EXPECT_EQ(ArgViews(written), std::vector<std::string_view>(shape.begin(), shape.end()));
    g_variant_unref(written);
    g_variant_unref(expected);
  }
  // A variant of another type reads as no arguments.
  GVariant* other = g_variant_ref_sink(g_variant_new_string("x"));
  EXPECT_TRUE(ArgsFromVariant(other).empty());
  g_variant_unref(other);
}

// One text, whole, with a NUL after it that is not part of it; any other shape is no text.
TEST(ProcessMessageText, RoundTripAndForeignShapes) {
  // The empty text, multibyte text, an inner NUL, bytes that are not UTF-8 and 70000 bytes must
  // all read back whole.
  for (const std::string& text : {std::string(), std::string("一二三"), std::string("a\0b", 3),
                                  std::string("\xFF\xFEx"), std::string(70000, 'a')}) {
    GVariant* variant = g_variant_ref_sink(TextToVariant(text));
    EXPECT_TRUE(g_variant_is_normal_form(variant));
    const std::optional<std::string_view> read = TextOfVariant(variant);
    ASSERT_TRUE(read.has_value()) << text.size();
    EXPECT_EQ(*read, text);
    // The byte just past the view must be NUL, so its data can also be used as a C string.
    EXPECT_EQ(read->data()[read->size()], '\0');
    g_variant_unref(variant);
  }
  EXPECT_FALSE(TextOfVariant(nullptr).has_value());
  const std::string noNul = "abc";
  // A byte array without a trailing NUL, an empty byte array, a GVariant string and an argument
  // list are each refused as text.
  for (GVariant* foreign :
       {g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, noNul.data(), noNul.size(), 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, noNul.data(), 0, 1),
        g_variant_new_string("abc"), ArgsToVariant({"abc"})}) {
    // Sinks each floating variant, so the unref below frees it.
    g_variant_ref_sink(foreign);
    EXPECT_FALSE(TextOfVariant(foreign).has_value()) << g_variant_get_type_string(foreign);
    g_variant_unref(foreign);
  }
}

using EngineAppTest = BrowserTest;

TEST_F(EngineAppTest, OwnContextOnOneInMemoryStoreThatItsViewsShare) {
  WebKitWebContext* context = engine_->Context();
  ASSERT_NE(context, nullptr);
  // The engine has a context of its own, not WebKit's default one.
  EXPECT_NE(context, webkit_web_context_get_default());
  WebKitWebsiteDataManager* store = webkit_web_context_get_website_data_manager(context);
  ASSERT_NE(store, nullptr);
  // An ephemeral data manager keeps its website data in memory only.
  EXPECT_TRUE(webkit_website_data_manager_is_ephemeral(store));
  WebKitWebView* view = WEBKIT_WEB_VIEW(View());
  EXPECT_EQ(webkit_web_view_get_context(view), context);
  EXPECT_TRUE(webkit_web_view_is_ephemeral(view));
  EXPECT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));

  RecordingClient otherClient;
  auto other = Browser::Create(*engine_, otherClient);
  // The web view is the first child of the browser's paned widget.
  WebKitWebView* otherView = WEBKIT_WEB_VIEW(gtk_paned_get_child1(GTK_PANED(other->Widget())));
  EXPECT_EQ(webkit_web_view_get_website_data_manager(view), store);
  EXPECT_EQ(webkit_web_view_get_website_data_manager(otherView), store);

  // One session: a cookie one page sets goes with the other browser's requests.
  LoadAndWait(server_->Url("/page?title=first"));
  Evaluate("document.cookie = 'shared=one; path=/'");
  other->LoadURL(server_->Url("/page?title=second"));
  // Waiting for either outcome lets a failed load end the wait too, and the cookie check then
  // decides the test.
  ASSERT_TRUE(RunUntil([&] { return otherClient.Has("loadend") || otherClient.Has("loaderror"); }));
  // The server received the cookie set by the first browser's page with the second browser's
  // request.
  EXPECT_EQ(server_->LastCookie(), "shared=one");
}

TEST_F(EngineAppTest, PageRequestsCarryTheLanguages) {
  LoadAndWait(server_->Url("/page?title=lang"));
  // WebKit weights the list itself.
  EXPECT_EQ(server_->LastAcceptLanguage(), "zh-CN,zh;q=0.90,en-US;q=0.80,en;q=0.70");
  // navigator.language is the first tag of the list.
  EXPECT_EQ(Evaluate("navigator.language"), "zh-CN");
}

TEST_F(EngineAppTest, ExtensionAnswersTheProbeWithTheProgramFolder) {
  LoadAndWait(server_->Url("/page?title=probe"));
  bool done = false, ok = false;
  ProcessMessage reply;
  // Sends the probe with no arguments. The callback gets whether the message was answered,
  // together with the reply.
  browser_->SendProcessMessage(ProcessMessage{kProbeMessage, {}},
                               [&](bool answered, const ProcessMessage& m) {
                                 done = true;
                                 ok = answered;
                                 reply = m;
                               });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  // WD_APP_DIR is a string literal, so it joins the message text at compile time.
  ASSERT_TRUE(ok) << "the extension in " WD_APP_DIR "/webext did not answer";
  EXPECT_EQ(reply.name, kProbeMessage);
  ASSERT_EQ(reply.args.size(), 2u);
  // The first reply argument is the program folder, and the second is a process id written as
  // text.
  EXPECT_EQ(reply.args[0], WD_APP_DIR);
  // std::stol throws when the argument is not a number, which fails the test.
  const long pid = std::stol(reply.args[1]);
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, static_cast<long>(getpid()));  // answered by a web process
}

TEST_F(EngineAppTest, UnknownMessageIsReportedUnhandled) {
  LoadAndWait(server_->Url("/page?title=unknown"));
  bool done = false, ok = true;
  // ok starts as true, so a false result must have come from the callback.
  browser_->SendProcessMessage(ProcessMessage{"wd.NoSuchMessage", {"x"}},
                               [&](bool answered, const ProcessMessage&) {
                                 done = true;
                                 ok = answered;
                               });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace wd::engine::test
