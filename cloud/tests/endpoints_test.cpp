// Every endpoint with its success and its refusals, one fresh world per case.
#include <map>
#include <regex>

#include "cloud_fixture.hpp"

namespace kvtest {
namespace {

// Owner A with a public space S (folder F holding work W at version 1, an invitation),
// member B, outsider C, and D who signed in but has no nickname yet.
class World : public CloudTest {
 public:
  // Builds the same world before every case. Each sign_in moves the manual clock 61 s forward, so
  // the four sign-ins advance it 244 s before any case runs. D gets no nickname, so D is the user
  // the nickname gate refuses.
  void SetUp() override {
    CloudTest::SetUp();
    users["A"] = sign_in("13800000001", "甲");
    users["B"] = sign_in("13800000002", "乙");
    users["C"] = sign_in("13800000003", "丙");
    users["D"] = sign_in("13800000004");
    // A token no sign-in ever issued; the case MeWithForgedToken expects it to be refused with
    // 401.
    users["bad"] = "nobody.forged";
    // A's private space, which exists because A set a nickname; SpaceDeletePrivate and
    // InvitePrivate expect 403 on it.
    ids["P"] = private_space(users["A"]);
    // A's public space S. The case SpaceCreateBeyondAllowance expects A's next space to be
    // refused, while C, who has none, may create one.
    ids["S"] = api("POST", "/spaces", json{{"name", "校对组"}}, users["A"]).body["id"];
    // The invitation lasts 7 days. InviteExpired advances the clock 8 days to pass that span.
    ids["code"] = api("POST", "/spaces/" + ids["S"] + "/invite", json{{"days", 7}}, users["A"])
                      .body["invite"]["code"];
    // B joins through the invitation, so B is the member in every case that uses "B".
    // JoinAgainAfterLeaving reuses this same code.
    EXPECT_EQ(api("POST", "/invites/" + ids["code"] + "/join", json::object(), users["B"]).status,
              200);
    // F sits at the root under the name 第一集, so FolderDuplicateName, which reuses that name at the
    // root, expects 409. W has the same name but lives inside F.
    ids["F"] = api("POST", "/spaces/" + ids["S"] + "/folders",
                   json{{"name", "第一集"}, {"parentId", nullptr}}, users["A"])
                   .body["id"];
    ids["W"] = api("POST", "/spaces/" + ids["S"] + "/works",
                   json{{"name", "第一集"}, {"folderId", ids["F"]}}, users["A"])
                   .body["id"];
    // Upload then commit from base 0 leaves W at version 1. CommitStaleBase sends base 0 and
    // expects 409, while the other commit cases send base 1.
    upload(ids["S"], ids["W"], {blob}, users["A"]);
    EXPECT_EQ(commit(ids["S"], ids["W"], 0, {blob}, users["A"]).status, 200);
    // The user ids are read back from /me so that fill can put them into member paths and transfer
    // bodies ({A}, {B}, {C}).
    ids["A"] = get("/me", users["A"]).body["user"]["id"];
    ids["B"] = get("/me", users["B"]).body["user"]["id"];
    ids["C"] = get("/me", users["C"]).body["user"]["id"];
  }

  // Replaces {S}, {W}, {big} and the like in a path or body text.
  std::string fill(std::string text) const {
    // Only keys of ids are replaced, never those of users. "/spaces/{S}/members/{B}" becomes S's
    // id followed by B's user id. A placeholder with no key stays as literal text.
    for (auto& [key, value] : ids)
      text = std::regex_replace(text, std::regex("\\{" + key + "\\}"), value);
    return text;
  }

  // Writes straight to the database, past the API, to mark S disabled. The cases using it show
  // what a disabled space still allows (a member leaving, deletion, download) and what it refuses
  // (renaming, new folders, upload plans).
  void disable_space() {
    service_->services().db.exec("UPDATE spaces SET enabled = 0 WHERE id = ?", {ids["S"]});
  }

  // 1000 bytes of 'x' as an mp3. The member is initialised before SetUp, which uploads and commits
  // it.
  Blob blob{std::string(1000, 'x'), "mp3"};
  // users maps a role letter to a bearer token; ids maps a placeholder key to an id or the
  // invitation code.
  std::map<std::string, std::string> users, ids;
};

// One request and the answer it must get, run against a freshly built World.
struct Case {
  const char* name;
  const char* method;
  const char* path;
  // The body is passed through fill before sending, so it may carry placeholders such as {B}.
  const char* body;  // nullptr: no body
  // Looked up in users. "bad" sends the forged token.
  const char* who;   // "" for no token
  int status;
  // Each key must appear under the answer's details object. For a 413 answer each must also be an
  // integer.
  std::vector<const char*> details = {};  // keys `details` must carry
  // Runs on the finished world before the request, to bring it into the state the case needs.
  void (*prepare)(World&) = nullptr;
};

// Gives gtest a readable form of the parameter (method and path) instead of a byte dump.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.method << " " << c.path;
}

// A DELETE without purge moves W to the bin. WorkPurge and WorkRestore start from that state, and
// the answer is not checked.
void bin_work(World& w) {
  w.api("DELETE", w.fill("/spaces/{S}/works/{W}"), std::nullopt, w.users["A"]);
}
void disable(World& w) {
  w.disable_space();
}
// Leaves S restorable: SpaceRestore expects the owner to bring it back with 200, while a member
// gets 404.
void delete_space(World& w) {
  w.api("DELETE", w.fill("/spaces/{S}"), std::nullopt, w.users["A"]);
}

// Every case runs once per store set, in a world of its own, so a prepare step never affects
// another case.
const Case kCases[] = {
    // account
    {"SmsWithBadPhone", "POST", "/sms", R"({"phone":"12345","captcha":"ok"})", "", 400},
    {"SmsWithoutCaptcha", "POST", "/sms", R"({"phone":"13900000000","captcha":""})", "", 400},
    {"SmsTooSoon",
     "POST",
     "/sms",
     R"({"phone":"13900000000","captcha":"ok"})",
     "",
     429,
     {},
     [](World& w) {
       // The first code for this phone. The case's own request for the same phone follows without
       // any clock advance, so it falls inside the per-phone interval and gets 429.
       w.api("POST", "/sms", json{{"phone", "13900000000"}, {"captcha", "ok"}});
     }},
    {"LoginWithoutCode", "POST", "/sms-login", R"({"phone":"13900000009","code":"1234"})", "", 400},
    {"LoginWithThreeDigits", "POST", "/sms-login", R"({"phone":"13900000009","code":"123"})", "",
     400},
    {"TokenRefresh", "POST", "/token", nullptr, "A", 200},
    {"TokenWithoutBearer", "POST", "/token", nullptr, "", 401},
    {"MeWithForgedToken", "GET", "/me", nullptr, "bad", 401},
    {"MeWithoutNickname", "GET", "/me", nullptr, "D", 200},
    {"NicknameEmpty", "PUT", "/me", R"({"nickname":"   "})", "D", 400},
    {"NicknameThirteenChars", "PUT", "/me", R"({"nickname":"一二三四五六七八九十一二三"})", "D",
     400},
    {"NicknameTwelveChars", "PUT", "/me", R"({"nickname":"一二三四五六七八九十一二"})", "D", 200},
    {"Logout", "POST", "/logout", "{}", "C", 200},
    {"DeletionPreview", "GET", "/delete-account", nullptr, "A", 200},
    {"SpacesNeedNickname", "GET", "/spaces", nullptr, "D", 403, {"needNickname"}},
    {"InvitePreviewNeedsNickname", "GET", "/invites/{code}", nullptr, "D", 403, {"needNickname"}},
    // spaces
    {"SpacesList", "GET", "/spaces", nullptr, "B", 200},
    {"SpaceCreate", "POST", "/spaces", R"({"name":"新空间"})", "C", 200},
    {"SpaceCreateBeyondAllowance", "POST", "/spaces", R"({"name":"第二个"})", "A", 403},
    {"SpaceCreateNameTooLong", "POST", "/spaces",
     R"({"name":"一二三四五六七八九十一二三四五六七八九十一"})", "C", 400},
    {"SpaceLoadByMember", "GET", "/spaces/{S}", nullptr, "B", 200},
    {"SpaceLoadByOutsider", "GET", "/spaces/{S}", nullptr, "C", 404},
    {"SpaceLoadUnknown", "GET", "/spaces/NoSuchSpace00001", nullptr, "A", 404},
    {"SpaceLoadDeleted", "GET", "/spaces/{S}", nullptr, "A", 404, {}, delete_space},
    {"SpaceInfo", "GET", "/spaces/{S}/info", nullptr, "B", 200},
    {"SpaceRenameByOwner", "PUT", "/spaces/{S}", R"({"name":"改名"})", "A", 200},
    {"SpaceRenameByMember", "PUT", "/spaces/{S}", R"({"name":"改名"})", "B", 403},
    {"SpaceRenameDisabled", "PUT", "/spaces/{S}", R"({"name":"改名"})", "A", 403, {}, disable},
    {"SpaceDeletePrivate", "DELETE", "/spaces/{P}", nullptr, "A", 403},
    {"SpaceDeleteByMember", "DELETE", "/spaces/{S}", nullptr, "B", 403},
    {"SpaceDeleteDisabled", "DELETE", "/spaces/{S}", nullptr, "A", 200, {}, disable},
    {"SpaceRestore", "POST", "/spaces/{S}/restore", "{}", "A", 200, {}, delete_space},
    {"SpaceRestoreByMember", "POST", "/spaces/{S}/restore", "{}", "B", 404, {}, delete_space},
    // members
    {"Members", "GET", "/spaces/{S}/members", nullptr, "B", 200},
    {"MembersByOutsider", "GET", "/spaces/{S}/members", nullptr, "C", 404},
    {"MemberLeaves", "DELETE", "/spaces/{S}/members/{B}", nullptr, "B", 200},
    {"MemberLeavesDisabled", "DELETE", "/spaces/{S}/members/{B}", nullptr, "B", 200, {}, disable},
    {"OwnerRemovesMember", "DELETE", "/spaces/{S}/members/{B}", nullptr, "A", 200},
    {"OwnerRemovesInDisabled", "DELETE", "/spaces/{S}/members/{B}", nullptr, "A", 403, {}, disable},
    {"MemberRemovesOwner", "DELETE", "/spaces/{S}/members/{A}", nullptr, "B", 403},
    {"OwnerLeaves", "DELETE", "/spaces/{S}/members/{A}", nullptr, "A", 403},
    {"RemoveNonMember", "DELETE", "/spaces/{S}/members/{C}", nullptr, "A", 404},
    {"TransferToMember", "POST", "/spaces/{S}/transfer", R"({"userId":"{B}"})", "A", 200},
    {"TransferToSelf", "POST", "/spaces/{S}/transfer", R"({"userId":"{A}"})", "A", 400},
    {"TransferToOutsider", "POST", "/spaces/{S}/transfer", R"({"userId":"{C}"})", "A", 404},
    {"TransferByMember", "POST", "/spaces/{S}/transfer", R"({"userId":"{B}"})", "B", 403},
    // invitations
    {"InviteGet", "GET", "/spaces/{S}/invite", nullptr, "A", 200},
    {"InvitePrivate", "GET", "/spaces/{P}/invite", nullptr, "A", 403},
    {"InviteNew", "POST", "/spaces/{S}/invite", R"({"days":null})", "A", 200},
    {"InviteOddDays", "POST", "/spaces/{S}/invite", R"({"days":3})", "A", 400},
    {"InviteByMember", "POST", "/spaces/{S}/invite", R"({"days":1})", "B", 403},
    {"InviteChange", "PUT", "/spaces/{S}/invite", R"({"days":30})", "A", 200},
    {"InvitePreview", "GET", "/invites/{code}", nullptr, "C", 200},
    {"InviteUnknown", "GET", "/invites/00000000", nullptr, "C", 404},
    {"InviteMalformed", "GET", "/invites/1234", nullptr, "C", 400},
    {"InviteExpired",
     "GET",
     "/invites/{code}",
     nullptr,
     "C",
     410,
     {},
     [](World& w) { w.clock_.advance_ms(8 * kvc::kDayMs); }},
    {"InviteOfDisabledSpace", "POST", "/invites/{code}/join", "{}", "C", 403, {}, disable},
    {"InviteOfDeletedSpace", "POST", "/invites/{code}/join", "{}", "C", 404, {}, delete_space},
    {"JoinAgainAfterLeaving",
     "POST",
     "/invites/{code}/join",
     "{}",
     "B",
     403,
     {},
     [](World& w) {
       // B leaves first, so the case checks that the same code cannot bring a former member back
       // (403).
       w.api("DELETE", w.fill("/spaces/{S}/members/{B}"), std::nullopt, w.users["B"]);
     }},
    {"JoinFullSpace",
     "POST",
     "/invites/{code}/join",
     "{}",
     "C",
     409,
     {},
     [](World& w) {
       // Eight more members join, so with A and B the space holds 10 before C tries. C's join
       // expects 409. The 488 s these sign-ins add stay far inside the invitation's 7 days.
       for (int i = 0; i < 8; ++i) {
         auto t = w.sign_in("1370000000" + std::to_string(i), "满员" + std::to_string(i));
         w.api("POST", w.fill("/invites/{code}/join"), json::object(), t);
       }
     }},
    // folders
    {"FolderCreate", "POST", "/spaces/{S}/folders", R"({"name":"第二集","parentId":"{F}"})", "B",
     200},
    {"FolderParentGone", "POST", "/spaces/{S}/folders",
     R"({"name":"x","parentId":"NoSuchFolder0001"})", "A", 404},
    {"FolderDuplicateName", "POST", "/spaces/{S}/folders", R"({"name":"第一集","parentId":null})",
     "A", 409},
    {"FolderControlChar", "POST", "/spaces/{S}/folders", R"({"name":"a\u0007b","parentId":null})",
     "A", 400},
    {"FolderInDisabled",
     "POST",
     "/spaces/{S}/folders",
     R"({"name":"x","parentId":null})",
     "A",
     403,
     {},
     disable},
    {"FolderRename", "PUT", "/spaces/{S}/folders/{F}", R"({"name":"改名"})", "A", 200},
    {"FolderIntoItself", "PUT", "/spaces/{S}/folders/{F}", R"({"parentId":"{F}"})", "A", 409},
    {"FolderUnknown", "PUT", "/spaces/{S}/folders/NoSuchFolder0001", R"({"name":"x"})", "A", 404},
    {"FolderDeleteNonEmpty", "DELETE", "/spaces/{S}/folders/{F}", nullptr, "A", 409},
    {"FolderDeleteWithBinnedWork",
     "DELETE",
     "/spaces/{S}/folders/{F}",
     nullptr,
     "A",
     200,
     {},
     bin_work},
    // works
    {"WorkCreate", "POST", "/spaces/{S}/works", R"({"name":"第二集","folderId":null})", "B", 200},
    {"WorkCreateFolderGone", "POST", "/spaces/{S}/works",
     R"({"name":"x","folderId":"NoSuchFolder0001"})", "A", 404},
    {"WorkCreateControlChar", "POST", "/spaces/{S}/works", R"({"name":"a\u0001b","folderId":null})",
     "A", 400},
    {"WorkGet", "GET", "/spaces/{S}/works/{W}", nullptr, "B", 200},
    {"WorkGetBinned", "GET", "/spaces/{S}/works/{W}", nullptr, "B", 200, {}, bin_work},
    {"WorkGetByOutsider", "GET", "/spaces/{S}/works/{W}", nullptr, "C", 404},
    {"WorkRename", "PUT", "/spaces/{S}/works/{W}", R"({"name":"新名"})", "B", 200},
    {"WorkChangeNothing", "PUT", "/spaces/{S}/works/{W}", "{}", "B", 400},
    {"WorkMoveFolderGone", "PUT", "/spaces/{S}/works/{W}", R"({"folderId":"NoSuchFolder0001"})",
     "B", 404},
    {"WorkRenameBinned", "PUT", "/spaces/{S}/works/{W}", R"({"name":"x"})", "B", 404, {}, bin_work},
    {"WorkBin", "DELETE", "/spaces/{S}/works/{W}", nullptr, "B", 200},
    {"WorkPurge", "DELETE", "/spaces/{S}/works/{W}?purge=1", nullptr, "B", 200, {}, bin_work},
    {"WorkBinUnknown", "DELETE", "/spaces/{S}/works/NoSuchWork000001", nullptr, "B", 404},
    {"WorkRestore", "POST", "/spaces/{S}/works/{W}/restore", "{}", "B", 200, {}, bin_work},
    // uploads, versions, downloads
    {"PlanUploads", "POST", "/spaces/{S}/works/{W}/uploads",
     R"({"files":[{"md5":"0123456789abcdef0123456789abcdef","ext":"png","size":5}]})", "B", 200},
    {"PlanUpperCaseMd5", "POST", "/spaces/{S}/works/{W}/uploads",
     R"({"files":[{"md5":"0123456789ABCDEF0123456789ABCDEF","ext":"png","size":5}]})", "B", 400},
    {"PlanNegativeSize", "POST", "/spaces/{S}/works/{W}/uploads",
     R"({"files":[{"md5":"0123456789abcdef0123456789abcdef","ext":"png","size":-1}]})", "B", 400},
    {"PlanUnknownExt", "POST", "/spaces/{S}/works/{W}/uploads",
     R"({"files":[{"md5":"0123456789abcdef0123456789abcdef","ext":"exe","size":1}]})", "B", 400},
    {"PlanBeyondQuota",
     "POST",
     "/spaces/{S}/works/{W}/uploads",
     R"({"files":[{"md5":"0123456789abcdef0123456789abcdef","ext":"mp4","size":6000000000}]})",
     "B",
     413,
     {"quota", "used", "need"}},
    {"PlanBinnedWork",
     "POST",
     "/spaces/{S}/works/{W}/uploads",
     R"({"files":[]})",
     "B",
     404,
     {},
     bin_work},
    {"PlanDisabled",
     "POST",
     "/spaces/{S}/works/{W}/uploads",
     R"({"files":[]})",
     "B",
     403,
     {},
     disable},
    {"CommitStaleBase",
     "POST",
     "/spaces/{S}/works/{W}/versions",
     R"({"baseVersion":0,"draft":{},"media":[]})",
     "B",
     409,
     {"version", "updatedBy", "updatedAt"}},
    {"CommitMissingMedia",
     "POST",
     "/spaces/{S}/works/{W}/versions",
     R"({"baseVersion":1,"draft":{},"media":["0123456789abcdef0123456789abcdef.mp3"]})",
     "B",
     409,
     {"missing"}},
    {"CommitBinnedWork",
     "POST",
     "/spaces/{S}/works/{W}/versions",
     R"({"baseVersion":1,"draft":{},"media":[]})",
     "B",
     404,
     {},
     bin_work},
    {"CommitBadMediaName", "POST", "/spaces/{S}/works/{W}/versions",
     R"({"baseVersion":1,"draft":{},"media":["../../etc/passwd"]})", "B", 400},
    {"CommitWithoutDraft", "POST", "/spaces/{S}/works/{W}/versions",
     R"({"baseVersion":1,"media":[]})", "B", 400},
    {"Download", "GET", "/spaces/{S}/works/{W}/download", nullptr, "B", 200},
    {"DownloadDisabled", "GET", "/spaces/{S}/works/{W}/download", nullptr, "B", 200, {}, disable},
    {"DownloadBinned", "GET", "/spaces/{S}/works/{W}/download", nullptr, "B", 404, {}, bin_work},
    // paths
    {"UnknownEndpoint", "GET", "/nothing-here", nullptr, "A", 404},
    {"IdWithSlash", "GET", "/spaces/a%2Fb", nullptr, "A", 400},
    {"IdDotDot", "GET", "/spaces/%2E%2E/works", nullptr, "A", 400},
};

// The parameter pairs a Case with a store set, so stores() reads the set from it for
// CloudTest::SetUp.
class Endpoint : public World, public ::testing::WithParamInterface<OnStores<Case>> {
 public:
  Stores stores() const override { return GetParam().stores; }
};

TEST_P(Endpoint, AnswersWithItsStatus) {
  const Case& c = GetParam().item;
  // prepare runs before the path and body are filled. It changes the world's state, not ids, so
  // the placeholders still resolve as SetUp left them.
  if (c.prepare) c.prepare(*this);
  std::optional<std::string> body;
  if (c.body) body = fill(c.body);
  httplib::Headers h;
  // Checks only the first character, so an empty who sends no Authorization header at all.
  if (*c.who) h.emplace("Authorization", "Bearer " + users[c.who]);
  // Goes through request rather than api, so the body text is sent exactly as written and
  // malformed names reach the server unchanged.
  auto r = request(c.method, "/api/cut" + fill(c.path), body, h);
  // ASSERT, so the body checks below never run against an answer with the wrong status.
  ASSERT_EQ(r.status, c.status) << r.raw;
  // The CORS headers must be present on refusals as well as on successes.
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(r.header("Access-Control-Expose-Headers"), "X-Member-Token");
  // Every answer, including 404 for an unknown endpoint, must be a JSON object.
  ASSERT_TRUE(r.body.is_object()) << r.raw;
  if (c.status >= 400) {
    EXPECT_FALSE(r.error().empty()) << r.raw;
  }
  for (auto key : c.details) {
    EXPECT_TRUE(r.body["details"].contains(key)) << key << " in " << r.raw;
    // PlanBeyondQuota asks for 6000000000 bytes, more than a 32-bit int holds, so quota, used and
    // need must come back as integers rather than being cut or turned into strings.
    if (c.status == 413) {
      EXPECT_TRUE(r.body["details"][key].is_number_integer()) << r.raw;
    }
  }
  // needNickname is reserved for the nickname gate: other refusals must not trigger the prompt.
  if (c.status == 403 && r.body.contains("details")) {
    // Any 403 that carries details must be the nickname gate. A 403 with other details would
    // wrongly prompt the client for a nickname.
    EXPECT_EQ(r.body["details"]["needNickname"], true);
  }
}

// Names each test as the case name plus the store set, for example SmsTooSoon_postgres_s3, which
// gives four runs per entry of kCases.
INSTANTIATE_TEST_SUITE_P(Walk, Endpoint, ::testing::ValuesIn(on_every_store(kCases)),
                         [](const auto& info) {
                           return std::string(info.param.item.name) + "_" +
                                  store_name(info.param.stores);
                         });

}  // namespace
}  // namespace kvtest
