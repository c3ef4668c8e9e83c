#!/usr/bin/env bash
# The real program in a window on a private X display, against a real cuemora-server of
# its own on loopback: a new user goes through the first run (as first_run_test.sh does),
# says "I am the Director" and sets up a production with clicks and typing only. Its
# details; two characters; two members of the cast and crew; a character for each and
# the stage manager's role, ticked on the roles page; the principals page; a scene; the
# office report, ready to commit; the commit, with its question and its message. Each
# step must leave its mark in the production file of the program's data folder, the
# commit a committed copy, and the server's outbox an invitation for each member. SIGTERM
# then ends the program and the server, each with exit status 0.
#
#   director_test.sh CUEMORA CUEMORA_SERVER ARTEFACTS_DIR
#
# Leaves a screenshot of each page in ARTEFACTS_DIR, numbered in the order shown
# (01-native.png ... 09-whattodonext.png of the first run, then 10-director.png ...
# 35-editproduction.png); a page that did not come keeps the last screenshot
# taken while waiting for it under its name.
set -euo pipefail

readonly kUsage="usage: director_test.sh CUEMORA CUEMORA_SERVER ARTEFACTS_DIR"
program=${1:?$kUsage}
server_program=${2:?$kUsage}
artefacts=${3:?$kUsage}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/window_session.sh
source "$here/window_session.sh"
files=(python3 "$here/director_files.py")

readonly kProduction="The Tempest"
# The production's files are named after the letters and digits of its name.
readonly kStem=TheTempest
readonly kWriter="William Shakespeare"
readonly kBook="Arden, 1999"
readonly kCharacters=(Prospero Miranda)
readonly kMembers=("Iris Vale" "Juno Hart")
readonly kAddresses=(iris.vale@example.org juno.hart@example.org)
readonly kScene="Act 1 Scene 1"
readonly kInvitation="to retrieve the production details"

production_holds() {
  "${files[@]}" wait-production "$production_file" "$kPageTimeoutS" "$@" \
    || gui_fail "the production file does not hold what the last step added"
  echo "the production file holds: $*"
}

window_session_start "$program" "$server_program"
first_run_walk
production_file="$data/Cuemora/${kStem}_Production.xml"
committed_file="$data/Cuemora/${kStem}_Committed.xml"
before="$GUI_WORK_DIR/before.png"

echo "== 10 director"
mark=$(page_number "$(newest_tmp_page)")
click_first_button "I am the Director"
wait_next_page_file 'value="Create Production"' "the director's page"
wait_page_shown 10 director 0
press button "Create Production"

echo "== 11 production details"
wait_next_page_file 'name="startup"' "the first production's form"
wait_page_shown 11 createproduction 1
type_into_field 1 "$kProduction" ProductionName
type_into_field 2 "$kWriter" Writer
type_into_field 3 "$kBook" BookDetails
press button "Add Production"

echo "== 12 characters"
wait_next_page_file 'id="character_selector"' "the characters page"
grep -q -F "$kProduction" "$shown_page" || gui_fail "the characters page does not name the production"
wait_page_shown 12 characters 1
production_holds "name=$kProduction"
number=13
for character in "${kCharacters[@]}"; do
  type_into_field 1 "$character" ScriptName
  press button "Add Character"
  wait_next_page_file ">$character</option>" "the characters page with $character"
  wait_page_redrawn "$number" "characters-$(lower "$character")" blank "$field_box"
  production_holds "character=$character"
  number=$((number + 1))
done
press button "Go on to Cast and Crew"

echo "== $number cast and crew"
wait_next_page_file 'id="person_selector"' "the cast and crew page"
wait_page_shown "$number" castandcrew 1
number=$((number + 1))
for i in "${!kMembers[@]}"; do
  type_into_field 1 "${kMembers[$i]}" Name
  type_into_field 2 "${kAddresses[$i]}" Email
  press button "Add Cast or Crew"
  wait_next_page_file ">${kMembers[$i]}-${kAddresses[$i]}</option>" "the cast and crew page with ${kMembers[$i]}"
  wait_page_redrawn "$number" "castandcrew-$(lower "${kMembers[$i]}")" blank "$field_box"
  production_holds "person=${kMembers[$i]}=${kAddresses[$i]}"
  number=$((number + 1))
done
press button "Go on to Assign Roles"

echo "== $number roles of ${kMembers[0]}"
wait_next_page_file "name=\"Person\" value=\"${kMembers[0]}\"" "the roles page of ${kMembers[0]}"
wait_page_shown "$number" "roles-$(lower "${kMembers[0]}")" 0
number=$((number + 1))
person_box=$("${page[@]}" fields "$window" | sed -n 1p)
press checkbox "${kCharacters[0]}"
production_holds "plays=${kMembers[0]}=${kCharacters[0]}" "principal=${kMembers[0]}=${kCharacters[0]}"
press checkbox "Stage Manager"
production_holds "backstage=${kMembers[0]}=SM"
# The ticks are no page of their own: a screenshot of them for the eye.
"${page[@]}" shot "$window" "$artefacts/$number-roles-$(lower "${kMembers[0]}")-ticked.png"
number=$((number + 1))
press button "Next Name" "$before"

echo "== $number roles of ${kMembers[1]}"
wait_next_page_file "name=\"Person\" value=\"${kMembers[1]}\"" "the roles page of ${kMembers[1]}"
wait_page_redrawn "$number" "roles-$(lower "${kMembers[1]}")" "$before" "$person_box"
number=$((number + 1))
press checkbox "${kCharacters[1]}"
production_holds "plays=${kMembers[1]}=${kCharacters[1]}" "principal=${kMembers[1]}=${kCharacters[1]}"
"${page[@]}" shot "$window" "$artefacts/$number-roles-$(lower "${kMembers[1]}")-ticked.png"
number=$((number + 1))
press button "Go on to Assign Principals"

echo "== $number principals"
wait_next_page_file 'name="src" value="assignprincipals.htm"' "the principals page"
wait_page_shown "$number" principals 1
number=$((number + 1))
# The page opens at the first character in the program's order and its principal.
character=$(sed -n 's/.*<input name="Character" value="\([^"]*\)".*/\1/p' "$shown_page")
person=$(sed -n 's/.*<input name="Person" value="\([^"]*\)".*/\1/p' "$shown_page")
for i in "${!kCharacters[@]}"; do
  [ "${kCharacters[$i]}" != "$character" ] || [ "${kMembers[$i]}" = "$person" ] \
    || gui_fail "the principals page shows $person for $character, expected ${kMembers[$i]}"
done
[ -n "$person" ] || gui_fail "the principals page shows no one for \"$character\""
grep -q -F 'CHECKED type="radio" name="Status" value="Principal"' "$shown_page" \
  || gui_fail "the principals page does not show $person as the principal of $character"
# Already the principal: the click keeps it so.
press radio Principal
production_holds "principal=$person=$character"
press button "Go on to Add Scenes"

echo "== $number scenes"
wait_next_page_file 'id="scene_selector"' "the scenes page"
wait_page_shown "$number" scenes 1
number=$((number + 1))
type_into_field 1 "$kScene" Description
press button "Add Scene"
wait_next_page_file ">$kScene</option>" "the scenes page with $kScene"
wait_page_redrawn "$number" "scenes-$(lower "$kScene")" blank "$field_box"
number=$((number + 1))
production_holds "scene=$kScene"
press button "Finished Adding Scenes"

echo "== $number office report"
wait_next_page_file 'class="phrase"' "the office report"
grep -q -F "Project is ready to commit" "$shown_page" \
  || gui_fail "the office report does not say the project is ready to commit;
$(last_page_text)"
grep -q -F 'value="Commit Changes"' "$shown_page" || gui_fail "the office report offers no Commit Changes button"
wait_page_shown "$number" officereport 0
number=$((number + 1))
[ ! -e "$committed_file" ] || gui_fail "a committed copy exists before the commit"
press button "Commit Changes"

echo "== $number commit question"
wait_next_page_file "Sure you want to commit your changes to the production?" "the commit question"
wait_page_shown "$number" commitquestion 1
number=$((number + 1))
press button Yes

echo "== $number commit message"
wait_next_page_file "Production changes committed." "the message after the commit"
wait_same_page_shown "$number" committed 1
number=$((number + 1))
production_holds code
[ -f "$committed_file" ] || gui_fail "no committed copy $(basename "$committed_file") after the commit"
production_code=$(sed -n 's|.*<ProductionCode>\(.*\)</ProductionCode>.*|\1|p' "$committed_file")
[ -n "$production_code" ] || gui_fail "the committed copy holds no production code"
echo "the committed copy $(basename "$committed_file") holds the production code $production_code"
press button OK

echo "== $number office report after the commit"
wait_next_page_file 'class="phrase"' "the office report after the commit"
! grep -q -F 'value="Commit Changes"' "$shown_page" \
  || gui_fail "the office report still offers Commit Changes after the commit"
wait_page_shown "$number" officereport-committed 0

echo "== invitations"
for i in "${!kMembers[@]}"; do
  count=$("${files[@]}" wait-mail "$server_data/outbox" "${kAddresses[$i]}" "$kInvitation" "$kPageTimeoutS" \
    "$production_code") \
    || gui_fail "no invitation to ${kMembers[$i]} <${kAddresses[$i]}> with the code $production_code in the outbox"
  [ "$count" -eq 1 ] || gui_fail "${kAddresses[$i]} got $count invitations, expected one"
  echo "${kAddresses[$i]} got an invitation with the production code"
done

# The recordings page from the office report: nobody has recorded yet.
number=$((number + 1))
echo "== $number recordings"
grep -q -F 'value="Get Recordings And Send Reminders"' "$shown_page" \
  || gui_fail "the office report after the commit does not offer the recordings"
press button "Get Recordings And Send Reminders"
wait_next_page_file 'id="outstanding"' "the recordings page"
grep -q -F 'name="outstanding1"' "$shown_page" || gui_fail "the recordings page lists no outstanding recording"
grep -q -F 'No updates currently available' "$shown_page" || gui_fail "the recordings page lists updates"
wait_page_shown "$number" recordingsprogress 1

# The director's other pages: the More tab, the productions list, a new production's
# form (cancelled), the members' addresses and the edit form.
number=$((number + 1))
echo "== $number more"
tab=$("${page[@]}" tab-button "$window" 4 4) || gui_fail "the More tab's button does not show"
click_box "$tab" "the More tab"
wait_page_shown "$number" more 1
number=$((number + 1))
local_page customiseproduction_English.htm
press button "Change Production"

echo "== $number productions"
wait_next_page_file 'name="ProductionsList"' "the productions page"
[ "$(selected_option "$shown_page" ProductionsList)" = "$kProduction" ] \
  || gui_fail "the productions page does not have $kProduction selected"
wait_page_shown "$number" productions 1
number=$((number + 1))
press button "Add Production"

echo "== $number another production's form"
wait_next_page_file 'value="Cancel Production Creation"' "the form of another production"
wait_page_shown "$number" createproduction 1
number=$((number + 1))
press button "Cancel Production Creation"
wait_page_shown "$number" more-again 1
number=$((number + 1))
local_page customiseproduction_English.htm
press button "Email Personnel"

echo "== $number members' addresses"
wait_next_page_file 'name="src" value="personnelemail.htm"' "the members' addresses"
grep -q -F "value=\"${kAddresses[0]}\"" "$shown_page" || gui_fail "the addresses page does not show ${kAddresses[0]}"
wait_page_shown "$number" personnelemail 1
number=$((number + 1))
press button Finished

echo "== $number office report again"
wait_next_page_file 'class="phrase"' "the office report from the addresses page"
wait_page_shown "$number" officereport-again 0
number=$((number + 1))
press button "Back to Edit Production Details"

echo "== $number edit form"
wait_next_page_file 'name="src" value="editproduction.htm"' "the edit form"
grep -q -F "value=\"$kProduction\"" "$shown_page" || gui_fail "the edit form does not hold the production's name"
wait_page_shown "$number" editproduction 1

window_session_end
echo "PASS"
