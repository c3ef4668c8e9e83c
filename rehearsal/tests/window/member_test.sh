#!/usr/bin/env bash
# The real program in a window on a private X display, against a real cuemora-server of
# its own on loopback: a member of the cast takes up his job with clicks and typing only.
#
# First a director (a new user, through the first run as first_run_test.sh goes) sets up
# and commits a small production in the window: its details, two characters (the least
# the program takes), one member, who plays both as their principal and is the stage
# manager, a scene; the server's outbox then holds the member's invitation. The
# director's program ends; the program starts again as the member, another user of the
# machine (a data home of his own, the same server), who goes through the first run,
# says "I am an Actor", presses "Register For Job" and types a wrong production code,
# which the page refuses with a message at the field. He then types the two codes as his
# invitation shows them and gets the job's office report with his roles and the scene;
# his job file, the setting that he last viewed a job and the recording files of his
# characters are there. The More tab's "Change Job" shows his jobs, and "Change To Job"
# brings the office report back. On the Audio tab he records a line by voice, looks at
# the edit page and submits the character's scenes to the director. The director's
# program starts again: his recordings page offers the upload as an update, he collects
# it (the role's file and line land in his mix folder) with a reminder for the other
# character (the outbox has it), and the page shows the role collected. On the Audio
# tab he mixes the line into the scene and distributes the mix; the member is mailed.
# The member's program starts again: on the More tab "Play Production Mix" shows the
# missing-mix page, whose "Get Or Update Mix" downloads the mix into his playback folder
# and leads to the choice of role and scene. He chooses his character, "Go To Player"
# shows the player page with his role and the scene in its title, the Cuelines mode he
# ticks is stored, "Start Scene" plays the scene (his one line: the bell, then the player
# listens) and "Pause Scene" stops it. SIGTERM then ends the program and the server,
# each with exit status 0.
#
#   member_test.sh CUEMORA CUEMORA_SERVER ARTEFACTS_DIR
#
# Leaves a screenshot of each page in ARTEFACTS_DIR, numbered in the order shown: the
# director's 01-native.png ... 25-officereport-committed.png, the member's
# 26-member-native.png ... 48-member-uploaded.png, then the director's again,
# 49-director-start.png ... 65-director-distributed.png, then the member's again,
# 66-member-start-again.png, 67-member-officereport-again.png, 68-member-more-again.png,
# 69-member-missingmix.png, 70-member-mixdownloaded.png, 71-member-playerselection.png,
# 72-member-player.png, 73-member-player-cuelines.png, 74-member-player-playing.png and
# 75-member-player-paused.png; a page that did not come keeps the last screenshot taken
# while waiting for it under its name.
set -euo pipefail

readonly kUsage="usage: member_test.sh CUEMORA CUEMORA_SERVER ARTEFACTS_DIR"
program=${1:?$kUsage}
server_program=${2:?$kUsage}
artefacts=${3:?$kUsage}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/window_session.sh
source "$here/window_session.sh"
files=(python3 "$here/director_files.py")

readonly kProduction="The Tempest"
# The production's and the job's files are named after the letters and digits of its name.
readonly kStem=TheTempest
readonly kWriter="William Shakespeare"
readonly kBook="Arden, 1999"
readonly kCharacters=(Prospero Miranda)
readonly kMember="Iris Vale"
readonly kMemberEmail=iris.vale@example.org
readonly kScene="Act 1 Scene 1"
readonly kInvitation="to retrieve the production details"
# What the member types first: too short, and not in capitals.
readonly kWrongCode=p123
# The page's message at the production code for a code of the wrong shape.
readonly kWrongCodeMessage="begins with a letter P"
# Tab buttons from the left: Audio, Help, Office, More.
readonly kTabCount=4
readonly kMoreTab=4
readonly kAudioTab=1
readonly kMemberFirstShot=26

production_holds() {
  "${files[@]}" wait-production "$production_file" "$kPageTimeoutS" "$@" \
    || gui_fail "the production file does not hold what the last step added"
  echo "the production file holds: $*"
}

# The director's steps: the walk of director_test.sh with one member, who plays both
# characters, up to the office report after the commit (screenshots 10 to 25).
director_commits() {
  production_file="$data/Cuemora/${kStem}_Production.xml"
  committed_file="$data/Cuemora/${kStem}_Committed.xml"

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
  wait_page_shown 12 characters 1
  production_holds "name=$kProduction"
  local number=13 character
  for character in "${kCharacters[@]}"; do
    type_into_field 1 "$character" ScriptName
    press button "Add Character"
    wait_next_page_file ">$character</option>" "the characters page with $character"
    wait_page_redrawn "$number" "characters-$(lower "$character")" blank "$field_box"
    production_holds "character=$character"
    number=$((number + 1))
  done
  press button "Go on to Cast and Crew"

  echo "== 15 cast and crew"
  wait_next_page_file 'id="person_selector"' "the cast and crew page"
  wait_page_shown 15 castandcrew 1
  type_into_field 1 "$kMember" Name
  type_into_field 2 "$kMemberEmail" Email
  press button "Add Cast or Crew"
  wait_next_page_file ">$kMember-$kMemberEmail</option>" "the cast and crew page with $kMember"
  wait_page_redrawn 16 "castandcrew-$(lower "$kMember")" blank "$field_box"
  production_holds "person=$kMember=$kMemberEmail"
  press button "Go on to Assign Roles"

  echo "== 17 roles of $kMember"
  wait_next_page_file "name=\"Person\" value=\"$kMember\"" "the roles page of $kMember"
  wait_page_shown 17 "roles-$(lower "$kMember")" 0
  # The only one to play a character is its principal.
  for character in "${kCharacters[@]}"; do
    press checkbox "$character"
    production_holds "plays=$kMember=$character" "principal=$kMember=$character"
  done
  press checkbox "Stage Manager"
  production_holds "backstage=$kMember=SM"
  # The ticks are no page of their own: a screenshot of them for the eye.
  "${page[@]}" shot "$window" "$artefacts/18-roles-$(lower "$kMember")-ticked.png"
  press button "Go on to Assign Principals"

  echo "== 19 principals"
  wait_next_page_file 'name="src" value="assignprincipals.htm"' "the principals page"
  wait_page_shown 19 principals 1
  grep -q -F 'CHECKED type="radio" name="Status" value="Principal"' "$shown_page" \
    || gui_fail "the principals page does not show $kMember as a principal"
  press button "Go on to Add Scenes"

  echo "== 20 scenes"
  wait_next_page_file 'id="scene_selector"' "the scenes page"
  wait_page_shown 20 scenes 1
  type_into_field 1 "$kScene" Description
  press button "Add Scene"
  wait_next_page_file ">$kScene</option>" "the scenes page with $kScene"
  wait_page_redrawn 21 "scenes-$(lower "$kScene")" blank "$field_box"
  production_holds "scene=$kScene"
  press button "Finished Adding Scenes"

  echo "== 22 office report"
  wait_next_page_file 'class="phrase"' "the office report"
  grep -q -F "Project is ready to commit" "$shown_page" \
    || gui_fail "the office report does not say the project is ready to commit;
$(last_page_text)"
  wait_page_shown 22 officereport 0
  press button "Commit Changes"

  echo "== 23 commit question"
  wait_next_page_file "Sure you want to commit your changes to the production?" "the commit question"
  wait_page_shown 23 commitquestion 1
  press button Yes

  echo "== 24 commit message"
  wait_next_page_file "Production changes committed." "the message after the commit"
  wait_same_page_shown 24 committed 1
  production_holds code
  [ -f "$committed_file" ] || gui_fail "no committed copy $(basename "$committed_file") after the commit"
  production_code=$(sed -n 's|.*<ProductionCode>\(.*\)</ProductionCode>.*|\1|p' "$committed_file")
  [ -n "$production_code" ] || gui_fail "the committed copy holds no production code"
  echo "the committed copy holds the production code $production_code"
  press button OK

  echo "== 25 office report after the commit"
  wait_next_page_file 'class="phrase"' "the office report after the commit"
  wait_page_shown 25 officereport-committed 0
}

# Whether a line of a file holds both texts (a field and the message put beside it).
line_holds() {
  awk -v a="$2" -v b="$3" 'index($0, a) && index($0, b) { found = 1 } END { exit !found }' "$1"
}

# Waits for the job's office report, written after the last press, and checks that it
# shows the member's roles and the scene.
job_report_shown() {
  local number=$1 name=$2
  wait_next_page_file 'class="phrase"' "the job's office report"
  local text
  text=$(sed -e 's/<[^>]*>/ /g' -e 's/&nbsp;/ /g' -e 's/[[:space:]]\+/ /g' "$shown_page")
  for expected in "$kProduction" "Acting Roles" "${kCharacters[0]}: Principal" "${kCharacters[1]}: Principal" \
    "Backstage Roles" "Stage Manager" "$kScene"; do
    grep -q -F -- "$expected" <<<"$text" || gui_fail "the job's office report does not show \"$expected\";
$(last_page_text)"
  done
  ! grep -q -F 'value="Commit Changes"' "$shown_page" || gui_fail "the job's office report offers Commit Changes"
  wait_page_shown "$number" "$name" 0
}

window_server_start "$server_program"
window_program_start "$program" "$GUI_WORK_DIR/director"
first_run_walk
director_commits
count=$("${files[@]}" wait-mail "$server_data/outbox" "$kMemberEmail" "$kInvitation" "$kPageTimeoutS" \
  "$production_code") \
  || gui_fail "no invitation to $kMember <$kMemberEmail> with the code $production_code in the outbox"
[ "$count" -eq 1 ] || gui_fail "$kMemberEmail got $count invitations, expected one"
echo "$kMemberEmail got an invitation with the production code"
codes=$("${files[@]}" invitation-codes "$server_data/outbox" "$kMemberEmail" "$kPageTimeoutS") \
  || gui_fail "the invitation to $kMemberEmail shows no codes"
grouped_production=$(sed -n 1p <<<"$codes")
grouped_crew=$(sed -n 2p <<<"$codes")
[ "${grouped_production//[ -]/}" = "$production_code" ] \
  || gui_fail "the invitation shows the production code \"$grouped_production\", the commit gave $production_code"
echo "the invitation shows the codes \"$grouped_production\" and \"$grouped_crew\""
window_program_end

echo "== the member"
window_program_start "$program" "$GUI_WORK_DIR/member"
director_data=$(dirname "$production_file")
first_run_walk_as "$kMemberFirstShot" "$kMemberEmail" "$kMember" member-
number=$((kMemberFirstShot + 9))
job_file="$data/Cuemora/${kStem}_Job.xml"
recordings="$data/Cuemora/Recordings/$production_code"
[ ! -e "$job_file" ] || gui_fail "the member has a job file before taking up the job"

echo "== $number actor"
shown_page=$(page_files_with 'value="I am an Actor"' | tail -n1)
[ -n "$shown_page" ] || gui_fail "no page file of the what-to-do page"
press button "I am an Actor"
wait_next_page_file 'value="Register For Job"' "the actor's page"
wait_page_shown "$number" member-actor 1
number=$((number + 1))
press button "Register For Job"

echo "== $number accept invitation"
wait_next_page_file 'name="CrewCode"' "the accept-invitation page"
wait_page_shown "$number" member-productionregister 1
number=$((number + 1))
type_into_field 1 "$kWrongCode" ProductionCode
type_into_field 2 "$grouped_crew" CrewCode
press button "Accept Invitation"

echo "== $number wrong production code"
wait_next_page_file "$kWrongCodeMessage" "the accept-invitation page with its message"
# The message stands at the production code's field, none at the crew code's, and the
# values typed stay.
line_holds "$shown_page" 'name="ProductionCode"' "$kWrongCodeMessage" \
  || gui_fail "the message is not at the production code's field"
! line_holds "$shown_page" 'name="CrewCode"' '<font color=' \
  || gui_fail "the crew code \"$grouped_crew\" from the invitation was refused"
grep -q -F "value=\"$kWrongCode\"" "$shown_page" || gui_fail "the page lost the production code typed"
"${page[@]}" wait-message "$window" "$kPageTimeoutS" "$artefacts/$number-member-productionregister-wrongcode.png" \
  || gui_fail "the window does not show the message (screenshot: $number-member-productionregister-wrongcode.png)"
echo "page $number (member-productionregister-wrongcode) shows"
number=$((number + 1))
[ ! -e "$job_file" ] || gui_fail "a wrong production code gave the member a job file"
type_into_field 1 "$grouped_production" ProductionCode replace
type_into_field 2 "$grouped_crew" CrewCode replace
press button "Accept Invitation"

echo "== $number office report of the job"
job_report_shown "$number" member-officereport
number=$((number + 1))
[ -f "$job_file" ] || gui_fail "no job file $(basename "$job_file") after accepting the invitation"
grep -q -F "<ProductionCode>$production_code</ProductionCode>" "$job_file" \
  || gui_fail "the job file does not hold the production code $production_code"
echo "the job file $(basename "$job_file") holds the production code"
check_setting Application LastViewed Job
for character in "${kCharacters[@]}"; do
  recording="$recordings/${production_code}_$character.xml"
  [ -f "$recording" ] || gui_fail "no recording file for $character in Recordings/$production_code: $(ls "$recordings" 2>&1)"
  echo "the recording file $(basename "$recording") is there"
done
[ ! -e "$data/Cuemora/${kStem}_Production.xml" ] || gui_fail "the member has the director's production file"
[ -f "$director_data/${kStem}_Production.xml" ] || gui_fail "the director's production file is gone"

echo "== $number more"
tab=$("${page[@]}" tab-button "$window" "$kMoreTab" "$kTabCount") || gui_fail "the More tab's button does not show"
click_box "$tab" "the More tab"
wait_page_shown "$number" member-more 1
number=$((number + 1))
local_page customisejob_English.htm
press button "Change Job"

echo "== $number jobs"
wait_next_page_file 'name="JobsList"' "the jobs page"
selected=$(selected_option "$shown_page" JobsList)
[ "$selected" = "$kProduction" ] || gui_fail "the jobs page has \"$selected\" selected, expected \"$kProduction\""
wait_page_shown "$number" member-jobs 1
number=$((number + 1))
press button "Change To Job"

echo "== $number office report of the job again"
job_report_shown "$number" member-officereport-changed
number=$((number + 1))
check_setting Application LastViewed Job

echo "== $number audio: the scene and the character to record"
tab=$("${page[@]}" tab-button "$window" "$kAudioTab" "$kTabCount") || gui_fail "the Audio tab's button does not show"
click_box "$tab" "the Audio tab"
wait_next_page_file 'value="recordingselection.htm"' "the choice of scene and character"
selected=$(selected_option "$shown_page" ChosenScene)
[ "$selected" = "$kScene" ] || gui_fail "the scene list has \"$selected\" selected, expected \"$kScene\""
character=$(selected_option "$shown_page" ChosenCharacter)
[ -n "$character" ] || gui_fail "the character list has nothing selected"
wait_page_shown "$number" member-audioselection 1
number=$((number + 1))
press button "Go To Scene"

echo "== $number recording page"
wait_next_page_file 'value="Begin Recording"' "the recording page"
grep -q -F "$kScene, $character" "$shown_page" || gui_fail "the recording page does not name the scene and $character"
wait_page_shown "$number" member-linerecord 1
number=$((number + 1))
press button "Begin Recording"

echo "== $number recording runs"
wait_next_page_file 'value="Pause"' "the recording page while recording"
wait_same_page_shown "$number" member-linerecord-running 1
number=$((number + 1))
# The member speaks one line once the bell has rung and the take has begun (it numbers
# the next take), into the sink whose monitor is the program's microphone.
espeak-ng -w "$GUI_WORK_DIR/line.wav" "O brave new world, that has such people in it." \
  || gui_fail "espeak-ng could not speak the line"
wait_setting Application LineLabelNo 2 "the take did not begin after the bell"
paplay --device=vsink "$GUI_WORK_DIR/line.wav" || gui_fail "the line could not be played into the sink"
role_file="$recordings/${production_code}_$character.xml"
deadline=$(($(gui_now_ms) + kPageTimeoutS * 1000))
until grep -q -F '<Line>1</Line>' "$role_file"; do
  [ "$(gui_now_ms)" -lt "$deadline" ] || gui_fail "the spoken line did not join the role: $(cat "$role_file")"
  sleep 0.1
done
[ -f "$recordings/1.wav" ] || gui_fail "no take 1.wav for the line"
echo "the line was recorded as take 1"
press button Pause

echo "== $number recording paused"
wait_next_page_file 'Lines recorded in this scene: 1' "the recording page after the pause"
grep -q -F 'value="Begin Recording"' "$shown_page" || gui_fail "the paused page does not offer Begin Recording"
wait_same_page_shown "$number" member-linerecord-paused 1
number=$((number + 1))
check_setting Application CurrentAudioScreen 1

echo "== $number edit page"
press radio Edit
wait_next_page_file 'value="Again"' "the edit page"
wait_page_shown "$number" member-lineedit 1
number=$((number + 1))
check_setting Application RecordingMode Edit
press button "Submit All Scenes For Character"

echo "== $number submit question"
wait_next_page_file "Click Yes to dispatch all recorded scenes to the director." "the question before the upload"
wait_page_shown "$number" member-submitquestion 1
number=$((number + 1))
press button Yes

echo "== $number upload message"
wait_next_page_file "$character: upload successful." "the message after the upload"
wait_same_page_shown "$number" member-uploaded 1
number=$((number + 1))
press button OK
wait_next_page_file 'value="Again"' "the edit page after the upload"
window_program_end

# The director again: the member's upload waits as an update, the other character is
# outstanding. Collecting the update, with a reminder for the other character, puts the
# role and its line into the production's mix folder and the reminder into the outbox;
# the role is then collected.
echo "== the director again"
window_program_start "$program" "$GUI_WORK_DIR/director"
mix="$data/Cuemora/Mixings/$production_code"
for candidate in "${kCharacters[@]}"; do
  [ "$candidate" = "$character" ] || other=$candidate
done

echo "== $number start"
# The start page has the title band of the message shown last.
wait_same_page_shown "$number" director-start 1
number=$((number + 1))
mark=$(page_number "$(newest_tmp_page)")
click_first_button Start

echo "== $number office report"
wait_next_page_file 'class="phrase"' "the production's office report"
wait_page_shown "$number" director-officereport 0
number=$((number + 1))
press button "Get Recordings And Send Reminders"

echo "== $number recordings: an update waiting"
wait_next_page_file 'id="updates"' "the recordings page"
grep -q -F "name=\"updated1\" value=\"$character\" CHECKED" "$shown_page" \
  || gui_fail "the recordings page does not offer $character's upload as an update"
grep -q -F "name=\"outstanding1\" value=\"$other\"" "$shown_page" \
  || gui_fail "the recordings page does not show $other as outstanding"
wait_page_shown "$number" director-recordingsprogress-update 1
number=$((number + 1))
[ ! -e "$mix/${production_code}_$character.xml" ] || gui_fail "the role is in the mix folder before it was collected"
press checkbox "$other"
press button "Update Recordings And Reminders"

echo "== $number collected message"
wait_next_page_file "All recording retrievals and / or reminders done." "the message after the collection"
wait_page_shown "$number" director-collected 1
number=$((number + 1))
for file in "${production_code}_$character.xml" "${production_code}_${character}_1.wav"; do
  [ -f "$mix/$file" ] || gui_fail "no $file in the mix folder: $(ls "$mix" 2>&1)"
done
echo "the mix folder holds $character's role and line"
"${files[@]}" wait-mail "$server_data/outbox" "$kMemberEmail" "A script recording is required from you" \
  "$kPageTimeoutS" >/dev/null || gui_fail "no reminder to $kMemberEmail for $other in the outbox"
echo "$kMemberEmail got a reminder"
press button OK

echo "== $number more"
# The collection ends on the More tab; its progress report leads back to the recordings.
wait_page_shown "$number" director-more 1
number=$((number + 1))
local_page customiseproduction_English.htm
press button "Progress Report"

echo "== $number office report after the collection"
wait_next_page_file 'class="phrase"' "the office report after the collection"
wait_page_shown "$number" director-officereport-collected 0
number=$((number + 1))
press button "Get Recordings And Send Reminders"

echo "== $number recordings: the role collected"
wait_next_page_file 'id="updates"' "the recordings page after the collection"
grep -q -F "name=\"collected1\" value=\"$character\" DISABLED" "$shown_page" \
  || gui_fail "the recordings page does not show $character's role as collected"
grep -q -F "No updates currently available" "$shown_page" || gui_fail "the recordings page still offers an update"
wait_page_shown "$number" director-recordingsprogress-collected 1
number=$((number + 1))

# The mixer: the collected line of the character goes into the scene's mix, which the
# director then distributes; the server mails the member that a mix is ready.
echo "== $number mixer: the scene"
mark=$(page_number "$(newest_tmp_page)")
tab=$("${page[@]}" tab-button "$window" "$kAudioTab" "$kTabCount") || gui_fail "the Audio tab's button does not show"
click_box "$tab" "the Audio tab"
wait_next_page_file 'value="mixaudioselection.htm"' "the mixer's choice of scene"
selected=$(selected_option "$shown_page" ChosenScene)
[ "$selected" = "$kScene" ] || gui_fail "the mixer's scene list has \"$selected\" selected, expected \"$kScene\""
wait_page_shown "$number" director-mixaudioselection 1
number=$((number + 1))
press button "Mix Scene Audio"

echo "== $number mixer: who speaks next"
wait_next_page_file 'value="mixcharacterselection.htm"' "the mixer's characters"
grep -q -F "value=\"$character\"" "$shown_page" || gui_fail "the mixer offers no button for $character"
wait_page_shown "$number" director-mixcharacterselection 1
number=$((number + 1))
press button "$character"

echo "== $number mixer: the line"
wait_next_page_file 'value="mixspokenline.htm"' "the mixer's line of $character"
grep -q -F 'value="Use Line"' "$shown_page" || gui_fail "the line of $character was not offered to use"
wait_page_shown "$number" director-mixspokenline 1
number=$((number + 1))
press button "Use Line"
wait_next_page_file 'Lines mixed in this scene: 1' "the mixer's characters after the line was used"
mix_file="$data/Cuemora/Mixings/$production_code/${production_code}_mix.xml"
grep -q -F "Character=\"$character\" File=\"1\"" "$mix_file" || gui_fail "the mix does not hold the line: $(cat "$mix_file")"
echo "the mix holds the line of $character"
wait_page_shown "$number" director-mixcharacterselection-used 1
number=$((number + 1))
press button "Edit / Distribute"

echo "== $number mixer: the mixed lines"
wait_next_page_file 'value="mixplaylines.htm"' "the mixed lines"
wait_page_shown "$number" director-mixplaylines 1
number=$((number + 1))
press button "Add After"

echo "== $number mixer: who speaks in the line to insert"
wait_next_page_file 'name="editing" value="yes"' "the mixer's characters for an insertion"
wait_page_shown "$number" director-mixcharacterselection2 1
number=$((number + 1))
press button "$character"

echo "== $number mixer: the line to insert"
wait_next_page_file 'value="Insert This Line"' "the mixer's line to insert"
wait_page_shown "$number" director-mixspokenline2 1
number=$((number + 1))
press button "Cancel Line Addition"

echo "== $number mixer: the mixed lines again"
wait_next_page_file 'value="mixplaylines.htm"' "the mixed lines after the insertion was cancelled"
grep -q -F 'Lines mixed in this scene: 1' "$shown_page" || gui_fail "the cancelled insertion changed the mix"
wait_page_shown "$number" director-mixplaylines-again 1
number=$((number + 1))
press button "Distribute Mixed Recording"

echo "== $number distribute question"
wait_next_page_file "Hit Yes to dispatch your finished mix" "the question before the distribution"
wait_page_shown "$number" director-distributequestion 1
number=$((number + 1))
press button Yes

echo "== $number distributed"
wait_next_page_file "Mix uploaded successfully." "the message after the distribution"
wait_same_page_shown "$number" director-distributed 1
"${files[@]}" wait-mail "$server_data/outbox" "$kMemberEmail" "A production audio mix is newly available" \
  "$kPageTimeoutS" >/dev/null || gui_fail "no mail to $kMemberEmail that the mix is ready"
echo "$kMemberEmail was told that the mix is ready"
number=$((number + 1))
window_program_end

# The member again, to rehearse: with no mix downloaded, "Play Production Mix" shows the
# page that offers the download, which brings the mix into his playback folder and then
# the choice of role and scene. The player page names his role and the scene, keeps the
# mode ticked in his settings, and plays the scene (his one line: the bell, then it
# listens) until he pauses it.
echo "== the member again"
window_program_start "$program" "$GUI_WORK_DIR/member"
playback="$data/Cuemora/Playbacks/$production_code/$production_code.xml"

echo "== $number start"
wait_same_page_shown "$number" member-start-again 1
number=$((number + 1))
mark=$(page_number "$(newest_tmp_page)")
click_first_button Start

echo "== $number office report of the job"
job_report_shown "$number" member-officereport-again
number=$((number + 1))

echo "== $number more"
tab=$("${page[@]}" tab-button "$window" "$kMoreTab" "$kTabCount") || gui_fail "the More tab's button does not show"
click_box "$tab" "the More tab"
wait_page_shown "$number" member-more-again 1
number=$((number + 1))
local_page customisejob_English.htm
press button "Play Production Mix"

echo "== $number no mix yet"
wait_next_page_file 'value="getmissingmix.htm"' "the missing-mix page"
grep -q -F "No mix of this production has been downloaded yet." "$shown_page" \
  || gui_fail "the missing-mix page does not say that no mix was downloaded"
[ ! -e "$playback" ] || gui_fail "the member has the mix before downloading it"
wait_page_shown "$number" member-missingmix 1
number=$((number + 1))
press button "Get Or Update Mix"

echo "== $number mix downloaded"
wait_next_page_file "downloaded to your Cuemora app." "the message after the download"
wait_page_shown "$number" member-mixdownloaded 1
number=$((number + 1))
[ -f "$playback" ] || gui_fail "no mix Playbacks/$production_code/$(basename "$playback") after the download: $(ls -R "$data/Cuemora/Playbacks" 2>&1)"
for expected in "$kScene" "$character"; do
  grep -q -F -- "$expected" "$playback" || gui_fail "the mix downloaded does not hold \"$expected\": $(cat "$playback")"
done
echo "the mix $(basename "$playback") is in the member's playback folder"
press button OK

echo "== $number role and scene"
wait_next_page_file 'value="playerselection.htm"' "the choice of role and scene"
selected=$(selected_option "$shown_page" ChosenScene)
[ "$selected" = "$kScene" ] || gui_fail "the player's scene list has \"$selected\" selected, expected \"$kScene\""
grep -q -F ">$character</option>" "$shown_page" || gui_fail "the player's character list does not offer $character"
wait_page_shown "$number" member-playerselection 1
number=$((number + 1))
press select "ChosenCharacter=$character"
press button "Go To Player"

echo "== $number player"
wait_next_page_file 'value="lineplayer.htm"' "the player page"
grep -q -F "Role: $character, $kScene" "$shown_page" || gui_fail "the player page does not name the role $character and the scene;
$(last_page_text)"
grep -q -F "Press Start Scene to rehearse the scene." "$shown_page" || gui_fail "the player page does not invite to start"
wait_page_shown "$number" member-player 1
number=$((number + 1))
check_setting Application PlayerCharacter "$character"
check_setting Application PlayerScene "$kScene"

echo "== $number cue lines"
# The mode is stored at the click; the page stays as it is.
press radio Cuelines
wait_setting Application PlaybackMode Cuelines "the player's mode"
check_setting Application PlaybackMode Cuelines
"${page[@]}" shot "$window" "$artefacts/$number-member-player-cuelines.png"
number=$((number + 1))

echo "== $number the scene plays"
# The status just above the first button changes with each press: its box, seen before
# the press and after.
read -r first_x first_y first_width _ <<<"$(head -n1 <<<"$buttons")"
status_box="$first_x $((first_y - 70)) $first_width 65"
press button "Start Scene" "$GUI_WORK_DIR/before-start.png"
wait_next_page_file "The scene is playing." "the player page while the scene plays"
wait_page_redrawn "$number" member-player-playing "$GUI_WORK_DIR/before-start.png" "$status_box"
number=$((number + 1))
# One line of his own: the bell, then the player listens (5 s for him to begin) before
# the scene ends by itself.
press button "Pause Scene" "$GUI_WORK_DIR/before-pause.png"

echo "== $number paused"
wait_next_page_file "The scene is paused. Continue Scene goes on from here." "the player page after the pause"
! grep -q -F "The scene is over." "$shown_page" || gui_fail "the scene ended by itself before Pause Scene took effect"
grep -q -F 'CHECKED type="radio" name="PlaybackMode" value="Cuelines"' "$shown_page" \
  || gui_fail "the player page shown again does not have Cuelines ticked"
wait_page_redrawn "$number" member-player-paused "$GUI_WORK_DIR/before-pause.png" "$status_box"

window_session_end
echo "PASS"
