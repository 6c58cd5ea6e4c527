" Vim syntax file for Quill, the script language of Quillmoor's games.
" Written by editors/make_grammar.py; do not edit by hand.
if exists("b:current_syntax")
  finish
endif

syntax keyword quillConditional if else while do for to step break continue switch case default return wait cutscene override
syntax keyword quillDeclaration import const global room_var var param fn dim at
syntax keyword quillBoolean true false
syntax keyword quillInstruction abs actor_anim_counter actor_at actor_command actor_costume actor_elevation actor_follow_camera
syntax keyword quillInstruction actor_moving actor_room actor_scale actor_variable actor_walk_box actor_width add and animate_actor
syntax keyword quillInstruction append_sound_data array_command array_dim_info array_to_number begin_cutscene begin_override
syntax keyword quillInstruction bit_and bit_or break_here capture_wiz class_of_is close_file closest_actor compare_strings concat_strings
syntax keyword quillInstruction copy_string create_directory cursor_command dec_array dec_var delay delay_minutes delay_seconds
syntax keyword quillInstruction delete_file dim_array dim_array_2d distance_object_object distance_object_point distance_point_point
syntax keyword quillInstruction div do_sentence draw_box draw_line draw_object draw_wiz draw_wiz_in_polygon dup end_cutscene
syntax keyword quillInstruction end_override end_script end_script_2 end_script_3 eq face_actor file_position file_size find_all_objects
syntax keyword quillInstruction find_box_at find_in_string find_inventory find_polygon_at free_array_count freeze_scripts ge
syntax keyword quillInstruction get_date_time get_owner get_pixel get_sound_variable get_state gt heap_info ignore_list ignore_string
syntax keyword quillInstruction inc_array inc_var input_dialog input_dialog_with inventory_count is_actor_in_box is_any_of is_in_list
syntax keyword quillInstruction is_room_script_running is_script_running is_sound_running jump jump_if jump_to_script jump_unless
syntax keyword quillInstruction kernel_get kernel_set le load_progress load_room load_room_with_ego lt make_array_local make_array_room_local
syntax keyword quillInstruction mul ne new_name_of no_op not object_at object_at_with_classes object_direction object_draw_x
syntax keyword quillInstruction object_draw_y object_x object_y open_file or pan_camera_to pick_one_of pick_one_of_default pick_up_object
syntax keyword quillInstruction pick_var_random polygon_command pop pop_2 print_actor print_debug print_ego print_line print_system
syntax keyword quillInstruction print_text print_wiz push_byte push_dword push_string push_var push_word put_actor_at put_actor_at_object
syntax keyword quillInstruction random random_between read_array read_array_2d read_file read_ini read_ini_from read_timer redim_array
syntax keyword quillInstruction rename_file reset_cutscenes resource_command resource_size room_command seek_file set_box_flags
syntax keyword quillInstruction set_box_path set_box_set set_camera_at set_class set_owner set_state set_window_title shuffle_array
syntax keyword quillInstruction skip_dwords sound_position stamp_object start_object start_object_recursive start_script start_script_quick
syntax keyword quillInstruction start_script_recursive start_sound start_timer stop_object_script stop_script stop_sentence
syntax keyword quillInstruction stop_sound stop_talking string_fit_width string_length string_width sub substring system_command
syntax keyword quillInstruction system_window talk_actor talk_ego talk_log verb_entry_point wait wait_frames walk_actor_to walk_actor_to_object
syntax keyword quillInstruction write_array write_array_2d write_file write_ini write_ini_to write_var
syntax keyword quillEngineVariable camera_max_x camera_min_x camera_script camera_x channel_end_adjust0 channel_end_adjust1 channel_end_adjust2
syntax keyword quillEngineVariable channel_end_adjust3 current_charset current_room cursor_state cutscene_end_script cutscene_exit_key
syntax keyword quillEngineVariable cutscene_start_script date_day date_extra date_hour date_month date_year debug_array debug_mode
syntax keyword quillEngineVariable default_talk_color ego entry_object entry_script_after entry_script_before exit_script_after
syntax keyword quillEngineVariable exit_script_before fade_fill_color glob_load_count hide_all_text input_event input_script inventory_script
syntax keyword quillEngineVariable jiffy_timer1 jiffy_timer2 jiffy_timer3 kept_on_load1 kept_on_load2 key_state last_random last_sound
syntax keyword quillEngineVariable left_button_down max_actor_number max_charset max_costume max_image max_object max_room max_script
syntax keyword quillEngineVariable max_sound message_default min_jiffies mouse_override mouse_room_x mouse_room_y mouse_x mouse_y
syntax keyword quillEngineVariable new_room no_voice operation_result options_script override_hit pause_key platform_version polygon_hit_only
syntax keyword quillEngineVariable quit_script redraw_all_actors right_button_down room_height room_resource room_width sentence_script
syntax keyword quillEngineVariable sound_callback_script sound_channel sound_look_ahead start_value78 start_value85 start_value88
syntax keyword quillEngineVariable talk_box talk_charset talk_delay_unit talk_foot_row talk_hold talk_placement talk_state talk_stop_key
syntax keyword quillEngineVariable talkie_channel talking_actor temp_array text_with_speech user_input_state video_mode video_speed
syntax match quillNamedNumber "\<\(actor\|animate\|box\|button\|channel\|charset\|chore\|class\|costume\|direction\|draw\|file\|image\|input\|kernel\|key\|key_state\|line\|music\|object\|pixel\|result\|room\|save\|script\|sound\|talk\|wiz\)\.\h\w*"
syntax match quillNumber "\<\(0[xX]\x\+\|\d\+\)\>"
syntax region quillString start=+"+ skip=+\\.+ end=+"+ oneline
syntax match quillCharacter "'\(\\.\|[^'\\]\)'"
syntax match quillLineComment "//.*$"
syntax region quillBlockComment start="/\*" end="\*/"

highlight default link quillConditional Conditional
highlight default link quillDeclaration StorageClass
highlight default link quillBoolean Boolean
highlight default link quillInstruction Function
highlight default link quillEngineVariable Identifier
highlight default link quillNamedNumber Constant
highlight default link quillNumber Number
highlight default link quillString String
highlight default link quillCharacter Character
highlight default link quillLineComment Comment
highlight default link quillBlockComment Comment

let b:current_syntax = "quill"
